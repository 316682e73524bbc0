// Several processes saving and deleting presets in one settings file at
// once, as two hosts or a host and its plug-in scanner do: every change
// reported as done is in the file afterwards, also while the lock file is
// removed over and over. Writes that the disk cuts
// short, each in a process under a file-size limit: nothing is lost.
//
// The test program starts copies of itself that run only the test at hand
// in a role (told by an environment variable), each with its own settings
// object on the shared file.
#include "model/settings/MicrotuningPresets.h"
#include "editor/MicrotuningPresetMessages.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileWriter.h"
#include "uikit/components/KeyMappingAutoSaver.h"

#include "editor/ChildRole.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vantrel::melvane;
namespace childrole = testsupport::childrole;

namespace
{
constexpr const char* roleVariable = "MELVANE_TEST_PRESET_SAVER";
constexpr int processes = 4;
constexpr int savesPerProcess = 60;

// The saving role: waits for the start signal, saves its presets, deletes
// every third of those it saved, and writes one line per change reported
// as done ("+name" saved, "-name" deleted), or not known to be saved
// ("~name": it may be in the file or not), to its report file.
void saveAsOneProcess (const juce::String& role)
{
    const auto parts = juce::StringArray::fromTokens (role, "|", "");
    ASSERT_EQ (parts.size(), 5);
    const juce::File settingsFile (parts[0]), startSignal (parts[1]), report (parts[2]);
    const auto prefix = parts[3];
    // The lock file as the only lock: a folder this user may not read, or
    // a file system without folder locks.
    if (parts[4] == "lockFileOnly")
        SettingsFileLock::injectFolderReadFailureForTesting (settingsFile.getParentDirectory(), EACCES);

    for (int i = 0; i < 30000 && ! startSignal.exists(); ++i)
        juce::Thread::sleep (1);
    ASSERT_TRUE (startSignal.exists());

    auto options = getSettingsOptions (true);
    juce::PropertiesFile settings (settingsFile, options);
    MicrotuningPresets store (&settings);
    juce::StringArray done;
    juce::StringArray saved;
    for (int i = 0; i < savesPerProcess; ++i)
    {
        const auto name = prefix + juce::String (i);
        std::array<float, MicrotuningPreset::numDegrees> cents {};
        cents[0] = (float) (i % 50);
        const auto notKnown = [&] { return store.getLastFailure().problem == MicrotuningPresets::Problem::notKnownSaved; };
        if (store.savePreset (name, cents))
        {
            done.add ("+" + name);
            saved.add (name);
        }
        else if (notKnown())
            done.add ("~" + name);
        if (i % 3 == 2 && saved.size() > 0)
        {
            // Found again by identity in the file as it is now.
            const auto victim = saved[0];
            const auto list = store.getPresets();
            for (int k = 0; k < (int) list.size(); ++k)
                if (list[(size_t) k].user && list[(size_t) k].name == victim)
                {
                    if (store.deletePreset (list, k))
                    {
                        done.add ("-" + victim);
                        saved.remove (0);
                    }
                    else if (notKnown())
                    {
                        done.add ("~" + victim);
                        saved.remove (0);
                    }
                    break;
                }
        }
    }
    ASSERT_TRUE (report.replaceWithText (done.joinIntoString ("\n")));
}

// Starts the savers (running test), lets them go, and compares what they
// report with the file. With removeLockFile, another thread removes the
// lock file over and over while they run, as a user tidying the folder or a
// clean-up tool might.
void saveInProcessesAndCompare (const char* test, bool removeLockFile, bool lockFileOnly = false,
                                bool inMemory = false)
{
    SCOPED_TRACE (juce::String (lockFileOnly ? "the lock file alone" : "the folder and the lock file")
                  + (inMemory ? ", in memory" : ", on disk"));
    auto folder = testsupport::createUniqueTempFolder ("melvane-savers");
    if (inMemory)
    {
        folder.deleteRecursively();
        auto pattern = std::string ("/dev/shm/melvane-savers-XXXXXX");
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
        folder = juce::File (juce::String (pattern.c_str()));
    }
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto startSignal = folder.getChildFile ("start");

    std::vector<pid_t> savers;
    for (int p = 0; p < processes; ++p)
    {
        const auto role = settingsFile.getFullPathName() + "|" + startSignal.getFullPathName() + "|"
                          + folder.getChildFile ("report" + juce::String (p)).getFullPathName() + "|p" + juce::String (p) + "-|"
                          + (lockFileOnly ? "lockFileOnly" : "both");
        const auto pid = childrole::start (roleVariable, role.toStdString(), test);
        ASSERT_GT (pid, 0);
        savers.push_back (pid);
    }

    std::atomic<bool> saving { true };
    std::atomic<int> removals { 0 };
    std::thread remover;
    if (removeLockFile)
        remover = std::thread ([&]
        {
            const auto path = SettingsFileLock::getLockFile (settingsFile).getFullPathName().toStdString();
            while (saving)
            {
                if (::unlink (path.c_str()) == 0)
                    ++removals;
                // Where the lock file is the only lock, removed less often:
                // a change whose lock file went is refused, and some must
                // get through.
                juce::Thread::sleep (lockFileOnly ? 5 : 2);
            }
        });

    ASSERT_TRUE (startSignal.create().wasOk());
    for (auto pid : savers)
        EXPECT_EQ (childrole::waitForExit (pid, 300000), 0);
    saving = false;
    if (remover.joinable())
        remover.join();

    // What the reports say must be in the file, and nothing else.
    std::map<juce::String, int> expected;
    std::set<juce::String> notKnown;
    int saves = 0, deletes = 0;
    for (int p = 0; p < processes; ++p)
    {
        const auto report = folder.getChildFile ("report" + juce::String (p));
        ASSERT_TRUE (report.existsAsFile()) << p;
        for (const auto& line : juce::StringArray::fromLines (report.loadFileAsString()))
        {
            if (line.startsWithChar ('+'))
                ++expected[line.substring (1)], ++saves;
            else if (line.startsWithChar ('-'))
                --expected[line.substring (1)], ++deletes;
            else if (line.startsWithChar ('~'))
                notKnown.insert (line.substring (1));
        }
    }
    std::map<juce::String, int> kept;
    {
        juce::PropertiesFile settings (settingsFile, getSettingsOptions (true));
        MicrotuningPresets store (&settings);
        for (const auto& preset : store.getPresets())
            if (preset.user)
                ++kept[preset.name];
    }
    for (auto it = expected.begin(); it != expected.end();)
        it = it->second == 0 ? expected.erase (it) : std::next (it);
    // A change not known to be saved may be in the file or not.
    for (const auto& name : notKnown)
    {
        expected.erase (name);
        kept.erase (name);
    }

    EXPECT_EQ (kept, expected) << saves << " saves and " << deletes << " deletions reported as done"
                               << (removeLockFile ? ", the lock file removed " + std::to_string (removals) + " times" : "");
    if (removeLockFile)
    {
        EXPECT_GT (removals, 0);
        // A change may be refused when its lock file was taken away under
        // it, but not every one.
        EXPECT_GT (saves, 0);
    }
    else
    {
        // Each process gets the lock within its limit on any machine that
        // runs the test: most changes are done, not refused.
        EXPECT_GT (saves, processes * savesPerProcess / 2);
        EXPECT_GT (deletes, 0);
    }
    folder.deleteRecursively();
}
} // namespace

TEST (MicrotuningPresetsAcrossProcesses, EveryChangeReportedAsDoneIsInTheFile)
{
    if (const char* role = childrole::get (roleVariable))
    {
        saveAsOneProcess (juce::String::fromUTF8 (role));
        return;
    }
    saveInProcessesAndCompare ("MicrotuningPresetsAcrossProcesses.EveryChangeReportedAsDoneIsInTheFile", false);
}

// flock locks the open file, not its name: a lock file removed while one
// process holds it would let the next make a new one and write at the same
// time. Where the lock file is the only lock (a folder the user may not
// read, a file system without folder locks), savers then overlap: on a
// disk (where a freed inode number goes to the next file made) and in
// memory (where it does not), every change reported done is in the file.
TEST (MicrotuningPresetsAcrossProcesses, EveryChangeReportedAsDoneIsInTheFileWhileTheLockFileIsRemoved)
{
    if (const char* role = childrole::get (roleVariable))
    {
        saveAsOneProcess (juce::String::fromUTF8 (role));
        return;
    }
    const auto* test = "MicrotuningPresetsAcrossProcesses.EveryChangeReportedAsDoneIsInTheFileWhileTheLockFileIsRemoved";
    saveInProcessesAndCompare (test, true);
    for (const bool inMemory : { false, true })
        if (! inMemory || juce::File ("/dev/shm").isDirectory())
            saveInProcessesAndCompare (test, true, true, inMemory);
}

//==============================================================================
namespace
{
constexpr const char* cutShortVariable = "MELVANE_TEST_CUT_SHORT";

// A presets value as the store writes it, of presets that compress about
// as the user's do.
juce::String presetsValue (int count)
{
    juce::XmlElement root (MicrotuningPresets::settingsKey);
    for (int i = 0; i < count; ++i)
    {
        auto* preset = root.createNewChildElement ("Preset");
        preset->setAttribute ("Name", "preset " + juce::String (i));
        for (int d = 0; d < MicrotuningPreset::numDegrees; ++d)
            preset->setAttribute ("Tuning" + juce::String (d), (double) (float) ((i * 37 + d * 11) % 1000 / 10.0 - 50.0));
    }
    return root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

int userPresetsIn (const juce::File& file)
{
    juce::PropertiesFile settings (file, getSettingsOptions (true));
    return (int) MicrotuningPresets (&settings).getPresets().size() - MicrotuningPresets::numBuiltIns;
}

struct Commands : juce::ApplicationCommandTarget
{
    ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (1); }
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override { info.setInfo ("Do", "", "", 0); }
    bool perform (const InvocationInfo&) override { return true; }
};

// Whether the key-mapping auto-saver of these settings stores a change.
bool keyMappingSaved (const juce::File& file)
{
    auto options = getSettingsOptions (true);
    options.folderName = file.getParentDirectory().getFullPathName();
    juce::ApplicationProperties properties;
    properties.setStorageParameters (options);
    juce::ApplicationCommandManager manager;
    Commands commands;
    manager.registerAllCommandsForTarget (&commands);
    vantrel::KeyMappingAutoSaver saver (*manager.getKeyMappings(), properties);
    manager.getKeyMappings()->addKeyPress (1, juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0));
    saver.changeListenerCallback (manager.getKeyMappings());
    return saver.wasLastChangeSaved();
}
} // namespace

// A write that the process's file-size limit would cut short is refused and
// said to be so, whether the signal such a write raises is ignored or at its
// default (which would end the host); the settings file stays byte for byte
// as it was, no temporary file is left, and every preset is read as before.
// Each case runs in a child process under the limit.
TEST (MicrotuningPresetsUnderAFileSizeLimit, AWriteCutShortIsRefusedAndLosesNothing)
{
    enum class Act { save, remove, keyMapping };
    struct Case
    {
        const char* what;
        int presets;
        rlim_t limit;
        Act act;
        bool leftover; // a temporary file a killed save left behind
        bool written;
        bool signalIgnored = true; // otherwise the signal a write beyond the limit raises ends the process
    };
    const std::vector<Case> cases {
        { "a save, 150 presets, 4 KiB", 150, 4 << 10, Act::save, false, false },
        { "a deletion, 1,000 presets, 40 KiB", 1000, 40 << 10, Act::remove, false, false },
        { "a key mapping saved by the auto-saver, 150 presets, 4 KiB", 150, 4 << 10, Act::keyMapping, false, false },
        { "a save after a killed one, within the limit", 150, 1 << 20, Act::save, true, true },
        { "a save, 150 presets, 4 KiB, the signal at its default", 150, 4 << 10, Act::save, false, false, false },
        { "a deletion, 150 presets, 4 KiB, the signal at its default", 150, 4 << 10, Act::remove, false, false, false },
        { "a key mapping, 150 presets, 4 KiB, the signal at its default", 150, 4 << 10, Act::keyMapping, false, false,
          false },
    };

    if (const char* role = childrole::get (cutShortVariable))
    {
        childrole::keepReportChannelToSelf();
        const auto parts = juce::StringArray::fromTokens (role, "|", "");
        const auto& c = cases[(size_t) parts[0].getIntValue()];
        const juce::File file (parts[1]);
        const rlimit limit { c.limit, c.limit };
        if (setrlimit (RLIMIT_FSIZE, &limit) != 0 || signal (SIGXFSZ, c.signalIgnored ? SIG_IGN : SIG_DFL) == SIG_ERR)
            childrole::reportAndExit ("no limit");
        if (c.act == Act::keyMapping)
            childrole::reportAndExit (keyMappingSaved (file) ? "done" : "refused");

        juce::PropertiesFile settings (file, getSettingsOptions (true));
        MicrotuningPresets store (&settings);
        const bool done = c.act == Act::save ? store.savePreset ("one more", {})
                                             : store.deletePreset (store.getPresets(), MicrotuningPresets::numBuiltIns);
        const auto said = MicrotuningPresetMessages::describe (c.act == Act::save ? MicrotuningPresetMessages::Action::save
                                                                                  : MicrotuningPresetMessages::Action::remove,
                                                               store.getLastFailure());
        childrole::reportAndExit (done ? juce::String ("done") : "refused|" + said.text + "|" + said.file);
    }

    const auto folder = testsupport::createUniqueTempFolder ("melvane-cut-short");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto temporary = SettingsFileWriter::getTemporaryFile (file);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        {
            auto options = getSettingsOptions (true);
            options.millisecondsBeforeSaving = -1;
            juce::PropertiesFile settings (file, options);
            settings.setValue (MicrotuningPresets::settingsKey, presetsValue (c.presets));
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        if (c.leftover)
            ASSERT_TRUE (temporary.replaceWithText ("CPRP cut short by a kill"));
        juce::MemoryBlock before;
        file.loadFileAsData (before);
        if (! c.written)
            ASSERT_GT (before.getSize(), c.limit) << "the new file cannot be written within the limit";

        const auto ended = childrole::run (cutShortVariable, std::to_string (i) + "|" + file.getFullPathName().toStdString(),
                                           "MicrotuningPresetsUnderAFileSizeLimit.AWriteCutShortIsRefusedAndLosesNothing");
        ASSERT_EQ (ended.status, 0) << "the process goes on";
        const juce::String report (ended.report);
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty()) << "no temporary file left";
        if (c.written)
        {
            EXPECT_EQ (report, "done");
            EXPECT_EQ (userPresetsIn (file), c.presets + 1);
            continue;
        }
        EXPECT_TRUE (report.startsWith ("refused")) << report;
        if (c.act != Act::keyMapping)
        {
            EXPECT_TRUE (report.contains ("The settings file could not be written: it would be larger than the file-size "
                                          "limit this program runs under (4,096 bytes)")
                         || report.contains ("limit this program runs under (40,960 bytes)"))
                << report;
            EXPECT_TRUE (report.endsWith ("|" + file.getFullPathName())) << "names the file: " << report;
        }
        EXPECT_TRUE (after == before) << "left byte for byte as it was";
        EXPECT_EQ (userPresetsIn (file), c.presets);
    }
    folder.deleteRecursively();
}
