// The presets in a sandbox: a host in a mount namespace of its own where
// /proc is not mounted (an empty file system over it, as in a chroot or a
// minimal container), or under a system-call filter that refuses the
// open-file-description lock commands (EPERM, EACCES, EINVAL, ENOLCK), or
// their query alone (any error), or every record-lock command, or /proc
// and the filter both. The settings file is moved from its old place, the
// list shows the presets, and a save and a delete are done and in the
// file; another program's lock on the settings file or the lock file still
// makes a change "in use", and nothing is changed.
//
// Each case runs in a child process of its own (this program started again
// in a role): the namespace needs root (as CI runs the tests) or an
// unprivileged user namespace; the filter stays with its process.
#include "model/settings/MicrotuningPresets.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileLock.h"

#include "editor/ChildRole.h"
#include "support/OtherProgramsLock.h"
#include "support/RefusedRecordLocks.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace vantrel::melvane;
namespace childrole = testsupport::childrole;

namespace
{
constexpr const char* roleVariable = "MELVANE_TEST_SANDBOX";

struct Case
{
    std::string what;
    bool noProc;
    int refused; // the error the lock commands are refused with (0: none)
    std::optional<testsupport::LockKind> otherLock;
    bool onLockFile = false; // the other lock is on the lock file (else on the settings file)
    // Which record-lock commands are refused (with refused).
    testsupport::RefusedLockCommands which {};
};

using testsupport::LockKind;
const std::vector<Case> cases {
    { "no /proc", true, 0, std::nullopt },
    { "record locks refused (EPERM)", false, EPERM, std::nullopt },
    { "record locks refused (EACCES)", false, EACCES, std::nullopt },
    { "record locks refused (EINVAL)", false, EINVAL, std::nullopt },
    { "record locks refused (ENOLCK)", false, ENOLCK, std::nullopt },
    { "no /proc, record locks refused (EPERM)", true, EPERM, std::nullopt },
    { "no /proc, record locks refused (EPERM), another program's lockf on the settings file", true, EPERM,
      LockKind::posixExclusive },
    { "record locks refused (EACCES), a shared POSIX lock on the settings file", false, EACCES, LockKind::posixShared },
    { "record locks refused (EPERM), an open-file-description lock on the lock file", false, EPERM,
      LockKind::ofdExclusive, true },
};

const std::vector<juce::String> stored { "first", "second" };

juce::String storedValue()
{
    juce::String value ("<" + juce::String (MicrotuningPresets::settingsKey) + ">");
    for (const auto& name : stored)
        value << "<Preset Name=\"" << name << "\" Tuning0=\"10\"/>";
    return value + "</" + juce::String (MicrotuningPresets::settingsKey) + ">";
}

void writeSettings (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    auto options = getSettingsOptions (true);
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (file, options);
    settings.setValue (MicrotuningPresets::settingsKey, storedValue());
    settings.saveIfNeeded();
}

juce::StringArray userPresets (MicrotuningPresets& store)
{
    juce::StringArray names;
    for (const auto& preset : store.getPresets())
        if (preset.user)
            names.add (preset.name);
    return names;
}

// In a mount namespace of this thread's own (root's, else an unprivileged
// user's), an empty file system over /proc; why not, when it cannot be had.
juce::String hideProc()
{
    if (::unshare (CLONE_NEWNS) != 0)
    {
        const int error = errno;
        const auto uid = ::getuid();
        const auto gid = ::getgid();
        if (::unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "no mount namespace here: " + juce::String (std::strerror (error));
        juce::File ("/proc/self/setgroups").replaceWithText ("deny");
        juce::File ("/proc/self/uid_map").replaceWithText ("0 " + juce::String (uid) + " 1");
        juce::File ("/proc/self/gid_map").replaceWithText ("0 " + juce::String (gid) + " 1");
    }
    if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount ("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k") != 0)
        return "/proc cannot be covered: " + juce::String (std::strerror (errno));
    if (::access ("/proc/self/fd", F_OK) == 0)
        return "/proc is still there";
    return {};
}

// The host in its sandbox: moves the settings file (where it is at the old
// place), lists the presets, saves one and deletes one; says what it saw.
juce::String runHost (const Case& c)
{
    if (c.noProc)
        if (const auto why = hideProc(); why.isNotEmpty())
            return "skip|" + why;
    if (c.refused != 0)
        testsupport::refuseRecordLocks (c.refused, c.which);
    SettingsFileLock::setChangeWaitForTesting (500);

    juce::StringArray wrong;
    SettingsFile holder;
    holder.moveAndUse (getSettingsOptions (false), getSettingsOptions (true));
    const auto& move = holder.getMove();
    if (! c.otherLock && move.outcome != SettingsFileMove::Outcome::moved && move.outcome != SettingsFileMove::Outcome::copied)
        wrong.add ("not moved: " + move.describe());
    MicrotuningPresets store (holder);
    const auto before = userPresets (store);
    if (before != juce::StringArray (stored.data(), (int) stored.size()))
        wrong.add ("the list shows " + before.joinIntoString (",") + " (problem "
                   + juce::String ((int) store.getLastFailure().problem) + ")");
    const bool saved = store.savePreset ("third", {});
    const auto savedProblem = store.getLastFailure().problem;
    const bool deleted = store.deletePreset (store.getPresets(), MicrotuningPresets::numBuiltIns);
    const auto deletedProblem = store.getLastFailure().problem;
    if (c.otherLock)
    {
        if (saved || savedProblem != MicrotuningPresets::Problem::fileBusy)
            wrong.add ("a save not refused as in use: problem " + juce::String ((int) savedProblem));
        if (deleted || deletedProblem != MicrotuningPresets::Problem::fileBusy)
            wrong.add ("a delete not refused as in use: problem " + juce::String ((int) deletedProblem));
    }
    else
    {
        if (! saved)
            wrong.add ("not saved: problem " + juce::String ((int) savedProblem) + " " + store.getLastFailure().cause);
        if (! deleted)
            wrong.add ("not deleted: problem " + juce::String ((int) deletedProblem));
    }
    return wrong.joinIntoString ("; ");
}

// Each case of table in a host of its own (this program started again in
// the role variable names, running test), and what is in the file after it.
void checkHosts (const char* variable, const std::vector<Case>& table, const char* test)
{
    if (const char* role = childrole::get (variable))
    {
        childrole::keepReportChannelToSelf();
        childrole::reportAndExit (runHost (table[(size_t) juce::String (role).getIntValue()]));
    }

    juce::StringArray skipped;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& c = table[i];
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        const auto oldFile = getSettingsOptions (false).getDefaultFile();
        const auto newFile = getSettingsOptions (true).getDefaultFile();
        // With another program's lock: the file at the new place already,
        // the lock held there.
        writeSettings (c.otherLock ? newFile : oldFile);
        std::optional<testsupport::OtherProgramsLock> other;
        if (c.otherLock)
        {
            const auto locked = c.onLockFile ? SettingsFileLock::getLockFile (newFile) : newFile;
            ASSERT_TRUE (locked.existsAsFile() || locked.create().wasOk());
            other.emplace (locked.getFullPathName().toStdString(), *c.otherLock);
            ASSERT_TRUE (other->held);
        }
        juce::MemoryBlock before;
        newFile.loadFileAsData (before);

        const auto ended = childrole::run (variable, std::to_string (i), test);
        other.reset();
        ASSERT_EQ (ended.status, 0) << "the host goes on";
        const juce::String report (ended.report);
        if (report.startsWith ("skip|"))
        {
            skipped.add (juce::String (c.what) + ": " + report.fromFirstOccurrenceOf ("|", false, false));
            continue;
        }
        EXPECT_EQ (report, "");

        // What the host reported done is in the file.
        juce::PropertiesFile settings (newFile, getSettingsOptions (true));
        MicrotuningPresets store (&settings);
        if (c.otherLock)
        {
            juce::MemoryBlock after;
            newFile.loadFileAsData (after);
            EXPECT_TRUE (after == before) << "nothing changed";
        }
        else
        {
            EXPECT_FALSE (oldFile.exists()) << "moved away from the old place";
            EXPECT_EQ (userPresets (store).joinIntoString (","), "second,third");
        }
    }
    if (! skipped.isEmpty())
        GTEST_SKIP() << "needs root or user namespaces for a mount namespace: " << skipped.joinIntoString ("; ");
}
} // namespace

TEST (MicrotuningPresetsInASandbox, ThePresetsAreMovedShownSavedAndDeletedAndAnotherProgramsLockIsInUse)
{
    checkHosts (roleVariable, cases,
                "MicrotuningPresetsInASandbox.ThePresetsAreMovedShownSavedAndDeletedAndAnotherProgramsLockIsInUse");
}

namespace
{
// A filter that refuses only the lock query (F_OFD_GETLK), with any error,
// and lets the lock itself through: the classic query then asked sees
// every open-file-description lock, the host's own too. And one that
// refuses every record-lock command, classic ones too, with EAGAIN (or
// EACCES), a conflict's answers.
std::vector<Case> queryRefusedCases()
{
    const testsupport::RefusedLockCommands queryOnly { false, true, false }, every { true, true, true };
    std::vector<Case> table;
    const int errors[] = { EPERM, EACCES, EINVAL, ENOLCK, EAGAIN, ENOSYS, EOPNOTSUPP };
    for (const int error : errors)
    {
        table.push_back ({ std::string ("the lock query refused (") + std::strerror (error) + ")", false, error,
                           std::nullopt, false, queryOnly });
    }
    // Another program's lock of every kind, on either file, still in use
    // (the errors by turns).
    size_t turn = 0;
    for (const bool onLockFile : { false, true })
        for (const auto kind : { LockKind::flockShared, LockKind::flockExclusive, LockKind::posixShared,
                                 LockKind::posixExclusive, LockKind::ofdShared, LockKind::ofdExclusive })
        {
            const int error = errors[turn++ % std::size (errors)];
            table.push_back ({ std::string ("the lock query refused (") + std::strerror (error) + "), "
                                   + testsupport::nameOf (kind) + " on the " + (onLockFile ? "lock file" : "settings file"),
                               false, error, kind, onLockFile, queryOnly });
        }
    for (const int error : { EAGAIN, EACCES })
    {
        const auto what = std::string ("every record-lock command refused (") + std::strerror (error) + ")";
        table.push_back ({ what, false, error, std::nullopt, false, every });
        table.push_back ({ what + ", an exclusive flock on the settings file", false, error, LockKind::flockExclusive,
                           false, every });
    }
    return table;
}
} // namespace

TEST (MicrotuningPresetsInASandbox, WithOnlyTheLockQueryRefusedChangesAreDoneAndAnotherProgramsLockIsInUse)
{
    checkHosts ("MELVANE_TEST_SANDBOX_QUERY", queryRefusedCases(),
                "MicrotuningPresetsInASandbox.WithOnlyTheLockQueryRefusedChangesAreDoneAndAnotherProgramsLockIsInUse");
}
