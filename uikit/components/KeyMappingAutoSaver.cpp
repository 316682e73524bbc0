#include "uikit/components/KeyMappingAutoSaver.h"

namespace vantrel
{
KeyMappingAutoSaver::KeyMappingAutoSaver (juce::KeyPressMappingSet& mappings, juce::ApplicationProperties& properties)
    : mappingSet (mappings), applicationProperties (properties)
{
    mappingSet.addChangeListener (this);
}

KeyMappingAutoSaver::~KeyMappingAutoSaver()
{
    mappingSet.removeChangeListener (this);
}

void KeyMappingAutoSaver::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &mappingSet)
        return;

    // Opens the settings file on first use; without storage parameters
    // there is none, and nothing is written.
    if (auto* settings = applicationProperties.getUserSettings())
    {
        const auto xml = mappingSet.createXml (true);
        settings->setValue (settingsKey, xml.get());
    }
}
} // namespace vantrel
