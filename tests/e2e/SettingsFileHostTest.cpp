// Damaged and hostile settings files through each module's editor in the
// console host: the editor opens (built-in presets only) without the file
// being loaded, a click on the presets box says why, and the file is left as
// it was.
#include "support/HostRunner.h"

#include "editor/MelvanePluginEditor.h"
#include "model/plugin/MelvanePlugin.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileMaker.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

using namespace testsupport;
namespace files = testsupport::settingsfiles;

namespace
{
class SettingsFileInHost : public ::testing::TestWithParam<EditorModuleCase>
{
protected:
    // Opens the module's editor in the microtuning view over the settings
    // file in place; the host must end normally and save its picture.
    ToolResult openEditor()
    {
        TempFolder temp;
        const auto png = temp.file ("editor.png");
        auto result = runHost ({ "editor", GetParam().path(), png.getFullPathName(), "--view=3",
                                 juce::String ("--window-at=") + GetParam().windowAt },
                               120000);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (png.existsAsFile());
        return result;
    }
};

juce::MemoryBlock text (const std::string& s) { return juce::MemoryBlock (s.data(), s.size()); }
} // namespace

TEST_P (SettingsFileInHost, TheEditorOpensWithoutLoadingAFileThatFailsTheScreen)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        bool oldLocation; // left where an earlier version kept it
    };
    const std::vector<Case> cases {
        { "recursive entity", text (files::recursiveEntity), false },
        { "recursive entity in the old location", text (files::recursiveEntity), true },
        { "40,000 nested elements", text (files::deeplyNested (40000)), false },
        { "1 MB expanding to 1 GB", files::compressedHugeValue ("MicrotuningPresets", 1024), false },
        { "a 50 MB value", files::compressedHugeValue ("MicrotuningPresets", 50), false },
        { "50,000 keys", files::manyKeys (50000), false },
        { "the presets key stored twice, the second time empty",
          files::binary (files::content ({ { "MicrotuningPresets", "<MicrotuningPresets><Preset Name=\"a\"/></MicrotuningPresets>" },
                                           { "microtuningpresets", "" } }),
                         true),
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryHome home;
        const auto file = vantrel::melvane::getSettingsOptions (true).getDefaultFile();
        const auto placed = c.oldLocation ? vantrel::melvane::getSettingsOptions (false).getDefaultFile() : file;
        ASSERT_TRUE (file.isAChildOf (home.folder));
        ASSERT_TRUE (files::write (placed, c.data));

        const auto result = openEditor();
        ASSERT_EQ (result.exitCode, 0);
        EXPECT_GT ((int) result.json["width"], 0);

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after)) << "moved to the current location, not read";
        EXPECT_TRUE (after == c.data) << "never overwritten";
    }
}

// A file of about a kilobyte whose presets value holds 262,000 empty
// presets (far more than any value the plug-in writes): a click on the
// presets box returns at once with the message that the user presets cannot
// be read, and the file is left as it was.
TEST_P (SettingsFileInHost, AKilobyteOfAQuarterMillionPresetsIsToldNotRead)
{
    TemporaryHome home;
    const auto file = vantrel::melvane::getSettingsOptions (true).getDefaultFile();
    const auto data = files::binary (files::content ({ { "MicrotuningPresets",
                                                         "<MicrotuningPresets>" + juce::String::repeatedString ("<a/>", 262000)
                                                             + "</MicrotuningPresets>" } }),
                                     true);
    ASSERT_LT (data.getSize(), 2000u);
    ASSERT_TRUE (files::write (file, data));

    // Where the presets box sits, from the same editor code built into this
    // test (with the file in place, so that nothing else differs).
    juce::Point<int> boxCentre;
    {
        MelvanePlugin processor;
        processor.pluginState.selectedView.setValue (3);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto& box = dynamic_cast<MelvanePluginEditor&> (*editor).getPeer()->getMicrotuningEditor().getPresetsBox();
        boxCentre = editor->getLocalPoint (&box, box.getLocalBounds().getCentre());
    }

    TempFolder temp;
    const auto picture = [&] (const juce::StringArray& extra, const char* name)
    {
        juce::StringArray arguments { "editor", GetParam().path(), temp.file (name).getFullPathName(), "--view=3",
                                      juce::String ("--window-at=") + GetParam().windowAt };
        arguments.addArray (extra);
        const auto result = runHost (arguments, 120000);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return juce::ImageFileFormat::loadFrom (temp.file (name));
    };
    const auto plain = picture ({}, "plain.png");
    const auto clicked = picture ({ "--click=" + juce::String (boxCentre.x) + "," + juce::String (boxCentre.y) }, "clicked.png");
    ASSERT_TRUE (plain.isValid() && clicked.isValid());

    // The message covers the middle of the editor.
    const auto middle = plain.getBounds().withSizeKeepingCentre (160, 40);
    int differing = 0;
    for (int y = middle.getY(); y < middle.getBottom(); ++y)
        for (int x = middle.getX(); x < middle.getRight(); ++x)
            differing += plain.getPixelAt (x, y) != clicked.getPixelAt (x, y);
    EXPECT_GT (differing, middle.getWidth() * middle.getHeight() / 4);

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == data) << "never rewritten";
}

// A file of the XML form with one stray character before a long preset:
// the plug-in loads and its editor opens, and the file is left as it was
// (its presets value is damaged, so nothing is saved over it).
TEST_P (SettingsFileInHost, AnXmlFileWithTextBesideAPresetOpensAndIsLeftAsItWas)
{
    TemporaryHome home;
    const auto file = vantrel::melvane::getSettingsOptions (true).getDefaultFile();
    const auto data = text (files::textBesideAPreset());
    ASSERT_TRUE (files::write (file, data));

    ASSERT_EQ (openEditor().exitCode, 0);

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == data) << "never overwritten";
}

INSTANTIATE_TEST_SUITE_P (Modules, SettingsFileInHost,
                          ::testing::Values (EditorModuleCase { "VST3", &vst3ModulePath, "600,500" },
                                             EditorModuleCase { "VST2", &vst2ModulePath, "1120,500" }),
                          [] (const auto& info) { return juce::String (info.param.label).toStdString(); });
