// Several processes saving and deleting presets in one settings file at
// once, as two hosts or a host and its plug-in scanner do: every change
// reported as done is in the file afterwards.
//
// The test program starts copies of itself that run only this test in the
// saving role (told by an environment variable), each with its own
// settings object on the shared file.
#include "editor/MicrotuningPresets.h"
#include "model/plugin/SettingsFile.h"

#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

using namespace vantrel::melvane;

namespace
{
constexpr const char* roleVariable = "MELVANE_TEST_PRESET_SAVER";
constexpr int processes = 3;
constexpr int savesPerProcess = 60;

// The saving role: waits for the start signal, saves its presets, deletes
// every third of those it saved, and writes one line per change reported
// as done ("+name" saved, "-name" deleted) to its report file.
void saveAsOneProcess (const juce::String& role)
{
    const auto parts = juce::StringArray::fromTokens (role, "|", "");
    ASSERT_EQ (parts.size(), 4);
    const juce::File settingsFile (parts[0]), startSignal (parts[1]), report (parts[2]);
    const auto prefix = parts[3];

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
        if (store.savePreset (name, cents))
        {
            done.add ("+" + name);
            saved.add (name);
        }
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
                    break;
                }
        }
    }
    ASSERT_TRUE (report.replaceWithText (done.joinIntoString ("\n")));
}

pid_t startSaver (const std::string& role)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind (std::string (roleVariable) + "=", 0) != 0)
            environment.emplace_back (*e);
    environment.push_back (std::string (roleVariable) + "=" + role);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    std::string self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::string filter = "--gtest_filter=MicrotuningPresetsAcrossProcesses.EveryChangeReportedAsDoneIsInTheFile";
    char* argv[] = { self.data(), filter.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn (&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

// The exit status of the process, or -1 when it has not ended in time (it
// is then killed).
int waitForExit (pid_t pid, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        if (juce::Time::getMillisecondCounter() > end)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            return -1;
        }
        juce::Thread::sleep (5);
    }
}
} // namespace

TEST (MicrotuningPresetsAcrossProcesses, EveryChangeReportedAsDoneIsInTheFile)
{
    if (const char* role = std::getenv (roleVariable))
    {
        saveAsOneProcess (juce::String::fromUTF8 (role));
        return;
    }

    const auto folder = testsupport::createUniqueTempFolder ("melvane-savers");
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto startSignal = folder.getChildFile ("start");

    std::vector<pid_t> savers;
    for (int p = 0; p < processes; ++p)
    {
        const auto role = settingsFile.getFullPathName() + "|" + startSignal.getFullPathName() + "|"
                          + folder.getChildFile ("report" + juce::String (p)).getFullPathName() + "|p" + juce::String (p) + "-";
        const auto pid = startSaver (role.toStdString());
        ASSERT_GT (pid, 0);
        savers.push_back (pid);
    }
    ASSERT_TRUE (startSignal.create().wasOk());
    for (auto pid : savers)
        EXPECT_EQ (waitForExit (pid, 300000), 0);

    // What the reports say must be in the file, and nothing else.
    std::map<juce::String, int> expected;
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

    EXPECT_EQ (kept, expected) << saves << " saves and " << deletes << " deletions reported as done";
    // Each process gets the lock within its limit on any machine that runs
    // the test: most changes are done, not refused.
    EXPECT_GT (saves, processes * savesPerProcess / 2);
    EXPECT_GT (deletes, 0);
    folder.deleteRecursively();
}
