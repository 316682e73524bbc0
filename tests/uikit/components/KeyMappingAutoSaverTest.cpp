#include "uikit/components/KeyMappingAutoSaver.h"

#include "model/settings/SettingsFileMaker.h"
#include "model/settings/SettingsFileScreen.h"
#include "support/InWholeLocale.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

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

// Settings in a folder of their own, a command manager with its default
// mappings, and the auto-saver of its mapping set.
struct SaverSetup
{
    explicit SaverSetup (const juce::File& folder,
                         juce::PropertiesFile::StorageFormat format = juce::PropertiesFile::storeAsXML)
    {
        options.applicationName = "AutoSaverTest";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        options.storageFormat = format;
    }

    // Starts the saver on the settings file as it is now.
    void start()
    {
        properties.setStorageParameters (options);
        manager.registerAllCommandsForTarget (&commands);
        mappings.resetToDefaultMappings();
        saver = std::make_unique<vantrel::KeyMappingAutoSaver> (mappings, properties);
    }

    juce::PropertiesFile::Options options;
    juce::ApplicationProperties properties;
    juce::ApplicationCommandManager manager;
    Commands commands;
    juce::KeyPressMappingSet& mappings = *manager.getKeyMappings();
    std::unique_ptr<vantrel::KeyMappingAutoSaver> saver;
};
} // namespace

TEST (KeyMappingAutoSaver, SavesTheDifferencesOfItsOwnMappingSetOnly)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    SaverSetup setup (folder.getFile());
    setup.start();
    auto& properties = setup.properties;
    auto& manager = setup.manager;
    auto& mappings = setup.mappings;
    auto& saver = *setup.saver;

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

// A change that would make the file fail the screen when it is next read
// (a key too many, content beyond its limit) is refused, with the file as
// it was: saved, it would hide every stored value.
TEST (KeyMappingAutoSaver, NeverWritesAFileThatWouldNotReadBack)
{
    namespace files = testsupport::settingsfiles;
    using Verdict = vantrel::melvane::SettingsFileScreen::Verdict;
    files::Pairs full;
    for (int i = 0; i < vantrel::melvane::SettingsFileScreen::maximumKeys; ++i)
        full.emplace_back ("key" + juce::String (i), "1");
    // Content a few bytes short of the limit: the mapping does not fit.
    const auto nearlyFull = files::Pairs { { "v", juce::String::repeatedString (
                                                      "x", (int) vantrel::melvane::SettingsFileScreen::maximumExpandedBytes - 16) } };
    struct Case
    {
        const char* what;
        files::Pairs pairs;
        Verdict verdict;
    };
    const std::vector<Case> cases {
        { "the mapping would be a key too many", full, Verdict::tooManyKeys },
        { "the mapping would take the content past its limit", nearlyFull, Verdict::expandsTooFar },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::TemporaryFile folder;
        ASSERT_TRUE (folder.getFile().createDirectory());
        SaverSetup setup (folder.getFile(), juce::PropertiesFile::storeAsCompressedBinary);
        const auto file = setup.options.getDefaultFile();
        const auto before = files::binary (files::content (c.pairs), true);
        ASSERT_TRUE (files::write (file, before));
        setup.start();
        auto& properties = setup.properties;
        auto& mappings = setup.mappings;
        auto& saver = *setup.saver;

        mappings.addKeyPress (1, juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0));
        saver.changeListenerCallback (&mappings);
        EXPECT_FALSE (saver.wasLastChangeSaved());
        EXPECT_EQ (saver.getLastResult().outcome, vantrel::melvane::SettingsFileWriter::Outcome::wouldNotRead);
        EXPECT_EQ (saver.getLastResult().verdict, c.verdict);
        properties.closeFiles();

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_TRUE (after == before) << "left as it was";
        folder.getFile().deleteRecursively();
    }
}

// The stored mappings are the same bytes whatever locale the host set, and
// read back as the keys they were: the framework names a letter key by its
// upper case in the host's locale, so a Turkic host stored Ctrl+i with a
// dotted capital I, which reads back as another key in every host. Keys
// with each of the four i's.
TEST (KeyMappingAutoSaver, StoresTheSameMappingsInEveryLocale)
{
    const juce::KeyPress keys[] = {
        juce::KeyPress ('i', juce::ModifierKeys::ctrlModifier, 0),
        juce::KeyPress ('I', juce::ModifierKeys::altModifier, 0),
        juce::KeyPress ((int) 0x0131, juce::ModifierKeys::ctrlModifier, 0), // dotless i
        juce::KeyPress ((int) 0x0130, juce::ModifierKeys::altModifier, 0),  // dotted capital I
    };
    juce::String first;
    for (const char* locale : testsupport::everyTestLocale)
    {
        SCOPED_TRACE (locale);
        juce::TemporaryFile folder;
        ASSERT_TRUE (folder.getFile().createDirectory());
        SaverSetup setup (folder.getFile());
        setup.start();
        {
            const testsupport::InWholeLocale in (locale, true);
            ASSERT_TRUE (in.isSet()) << locale << " is not installed (scripts/setup.sh generates it)";
            for (const auto& key : keys)
                setup.mappings.addKeyPress (1, key);
            setup.saver->changeListenerCallback (&setup.mappings);
            ASSERT_TRUE (setup.saver->wasLastChangeSaved());
        }
        const auto stored = setup.properties.getUserSettings()->getValue ("KeyMapping");
        if (first.isEmpty())
            first = stored;
        EXPECT_EQ (stored, first);

        const auto xml = juce::parseXML (stored);
        ASSERT_NE (xml, nullptr);
        juce::KeyPressMappingSet restored (setup.manager);
        ASSERT_TRUE (restored.restoreFromXml (*xml));
        for (const auto& key : keys)
            EXPECT_TRUE (restored.containsMapping (1, key)) << key.getTextDescription();
        setup.properties.closeFiles();
        folder.getFile().deleteRecursively();
    }
}
