// The texts a product built on the toolkit shows about itself.
#pragma once

#include <juce_core/juce_core.h>

namespace vantrel
{
struct ProductInformation
{
    juce::String productName;
    juce::String versionText;
    juce::String websiteAddress;
    juce::String localManualPath;
    juce::String onlineManualAddress;
};
} // namespace vantrel
