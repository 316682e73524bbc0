#include "uikit/components/KeyMappingAutoSaver.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
struct Commands : juce::ApplicationCommandTarget
{
    ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (1); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        info.setInfo ("Do", "Does it", "Test", 0);
        info.addDefaultKeypress ('d', juce::ModifierKeys::commandModifier);
        juce::ignoreUnused (id);
    }
    bool perform (const InvocationInfo&) override { return true; }
};
} // namespace

TEST (KeyMappingAutoSaver, SavesTheDifferencesOfItsOwnMappingSetOnly)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    juce::ApplicationProperties properties;
    juce::PropertiesFile::Options options;
    options.applicationName = "AutoSaverTest";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFile().getFullPathName();
    properties.setStorageParameters (options);

    juce::ApplicationCommandManager manager;
    Commands commands;
    manager.registerAllCommandsForTarget (&commands);
    auto& mappings = *manager.getKeyMappings();
    mappings.resetToDefaultMappings();

    vantrel::KeyMappingAutoSaver saver (mappings, properties);

    // Another broadcaster's change is ignored.
    juce::ChangeBroadcaster other;
    saver.changeListenerCallback (&other);
    EXPECT_FALSE (properties.getUserSettings()->containsKey ("KeyMapping"));

    mappings.addKeyPress (1, juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return properties.getUserSettings()->containsKey ("KeyMapping"); }));

    const auto xml = properties.getUserSettings()->getXmlValue ("KeyMapping");
    ASSERT_NE (xml, nullptr);
    juce::KeyPressMappingSet restored (manager);
    ASSERT_TRUE (restored.restoreFromXml (*xml));
    EXPECT_TRUE (restored.containsMapping (1, juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (restored.containsMapping (1, juce::KeyPress ('d', juce::ModifierKeys::commandModifier, 0)));
    // Only the difference was written.
    EXPECT_EQ (xml->getNumChildElements(), 1);

    properties.closeFiles();
    folder.getFile().deleteRecursively();
}
