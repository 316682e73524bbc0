// Damaged and hostile settings files through each module's editor in the
// console host: the editor opens (built-in presets only) without the file
// being loaded, and the file is left as it was.
#include "support/HostRunner.h"

#include "model/plugin/SettingsFile.h"
#include "model/plugin/SettingsFileMaker.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

using namespace testsupport;
namespace files = testsupport::settingsfiles;

namespace
{
class SettingsFileInHost : public ::testing::TestWithParam<EditorModuleCase>
{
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
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryHome home;
        const auto file = vantrel::melvane::getSettingsOptions (true).getDefaultFile();
        const auto placed = c.oldLocation ? vantrel::melvane::getSettingsOptions (false).getDefaultFile() : file;
        ASSERT_TRUE (file.isAChildOf (home.folder));
        ASSERT_TRUE (files::write (placed, c.data));

        TempFolder temp;
        const auto png = temp.file ("editor.png");
        const auto result = runHost ({ "editor", GetParam().path(), png.getFullPathName(), "--view=3",
                                       juce::String ("--window-at=") + GetParam().windowAt },
                                     120000);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_GT ((int) result.json["width"], 0);
        EXPECT_TRUE (png.existsAsFile());

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after)) << "moved to the current location, not read";
        EXPECT_TRUE (after == c.data) << "never overwritten";
    }
}

INSTANTIATE_TEST_SUITE_P (Modules, SettingsFileInHost,
                          ::testing::Values (EditorModuleCase { "VST3", &vst3ModulePath, "600,500" },
                                             EditorModuleCase { "VST2", &vst2ModulePath, "1120,500" }),
                          [] (const auto& info) { return juce::String (info.param.label).toStdString(); });
