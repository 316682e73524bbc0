// Writes a key-mapping set into the user's settings whenever it changes.
// Message thread only.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class KeyMappingAutoSaver : public juce::ChangeListener
{
public:
    KeyMappingAutoSaver (juce::KeyPressMappingSet& mappings, juce::ApplicationProperties& properties);
    ~KeyMappingAutoSaver() override;

    // Saves the differences from the default mappings under "KeyMapping".
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    static constexpr const char* settingsKey = "KeyMapping";

private:
    juce::KeyPressMappingSet& mappingSet;
    juce::ApplicationProperties& applicationProperties;
};
} // namespace vantrel
