// The checked write of a settings file: the same bytes as the framework's
// own save, in every form, with the file's permissions kept and what a
// killed write left behind removed. (Writes the disk cuts short, and the
// refusals as the user is told them, are tried through the presets store.)
#include "model/plugin/SettingsFileWriter.h"

#include "model/plugin/SettingsFile.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel::melvane;

namespace
{
using Pairs = std::vector<std::pair<juce::String, juce::String>>;

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

mode_t permissionsOf (const juce::File& f)
{
    struct stat st {};
    ::stat (f.getFullPathName().toRawUTF8(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST (SettingsFileWriter, WritesTheBytesOfTheFrameworksOwnSave)
{
    juce::String presets ("<MicrotuningPresets>");
    for (int i = 0; i < 500; ++i)
        presets << "<Preset Name=\"preset " << i << "\" Tuning0=\"" << (i % 100 - 50) * 0.37 << "\"/>";
    presets << "</MicrotuningPresets>";
    const Pairs few { { "MicrotuningPresets", "<MicrotuningPresets><Preset Name=\"a &amp; b\" Tuning0=\"1.5\"/></MicrotuningPresets>" },
                      { "KeyMapping", "<KEYMAPPINGS basedOnDefaults=\"1\"/>" },
                      { "plain", juce::CharPointer_UTF8 ("text with \"quotes\", <angles> and \xc3\xa9") },
                      { "empty", "" } };
    const Pairs none;
    const auto many = [&presets]
    {
        Pairs pairs { { "MicrotuningPresets", presets } };
        for (int i = 0; i < 300; ++i)
            pairs.emplace_back ("key" + juce::String (i), "value " + juce::String (i * 7919));
        return pairs;
    }();

    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer");
    for (const auto format : { juce::PropertiesFile::storeAsCompressedBinary, juce::PropertiesFile::storeAsBinary,
                               juce::PropertiesFile::storeAsXML })
        for (const auto* pairs : { &few, &many, &none })
        {
            SCOPED_TRACE ("format " + juce::String ((int) format) + ", " + juce::String ((int) pairs->size()) + " values");
            auto options = getSettingsOptions (true);
            options.storageFormat = format;
            options.millisecondsBeforeSaving = -1;
            const auto byTheFramework = folder.getChildFile ("framework.settings");
            const auto checked = folder.getChildFile ("checked.settings");
            {
                juce::PropertiesFile settings (byTheFramework, options);
                for (const auto& [key, value] : *pairs)
                    settings.setValue (key, value);
                ASSERT_TRUE (settings.save());
            }
            OpenedSettings settings (checked, options);
            for (const auto& [key, value] : *pairs)
                settings.getAllProperties().set (key, value);
            settings.setNeedsToBeSaved (true);

            ASSERT_TRUE (SettingsFileWriter::save (settings, SettingsFileWriter::optionsOf (settings)).wasWritten());
            EXPECT_FALSE (settings.needsToBeSaved());
            EXPECT_TRUE (bytesOf (checked) == bytesOf (byTheFramework));
            EXPECT_FALSE (SettingsFileWriter::getTemporaryFile (checked).exists());
            byTheFramework.deleteFile();
            checked.deleteFile();
        }
    folder.deleteRecursively();
}

// The file keeps its permissions (a private file stays private); a
// temporary file a killed write left beside it, whatever it holds, is
// removed by the next write and never written through.
TEST (SettingsFileWriter, KeepsThePermissionsAndClearsWhatAKilledWriteLeft)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto temporary = SettingsFileWriter::getTemporaryFile (file);
    const auto elsewhere = folder.getChildFile ("elsewhere");
    EXPECT_EQ (temporary.getFileName(), "Melvane.settings.saving");

    struct Case
    {
        const char* what;
        std::function<void()> leave;
    };
    const std::vector<Case> cases {
        { "nothing", [] {} },
        { "a cut-short file", [&] { temporary.replaceWithText ("CPRP cut sh"); } },
        { "a link to another file", [&] { elsewhere.replaceWithText ("kept"); elsewhere.createSymbolicLink (temporary, true); } },
    };
    const juce::MemoryBlock bytes ("new settings", 12);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithText ("old"));
        ::chmod (file.getFullPathName().toRawUTF8(), 0600);
        c.leave();

        ASSERT_TRUE (SettingsFileWriter::write (file, bytes).wasWritten());
        EXPECT_TRUE (bytesOf (file) == bytes);
        EXPECT_EQ (permissionsOf (file), 0600u);
        EXPECT_FALSE (temporary.exists() || temporary.isSymbolicLink());
        if (elsewhere.exists())
            EXPECT_EQ (elsewhere.loadFileAsString(), "kept");
    }
    folder.deleteRecursively();
}
