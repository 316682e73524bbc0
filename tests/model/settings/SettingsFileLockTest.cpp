// A lock file that cannot be made or used is reported at once, with what
// is wrong and where, never as a lock someone else holds; a lock file
// removed or replaced while the lock is held or waited for excludes every
// other holder all the same; a lock file made by a privileged process
// belongs to the folder's owner. (Waiting for and handing over a held
// lock: SettingsFileTest; processes changing presets while the lock file
// is removed over and over: MicrotuningPresetsProcessTest.)
#include "model/settings/SettingsFileLock.h"

#include "model/settings/FileStatus.h"
#include "model/settings/FolderCalls.h"
#include "model/settings/SettingsFileScreen.h"
#include "model/settings/SettingsFileWriter.h"

#include "support/OtherProgramsLock.h"
#include "support/RefusedRecordLocks.h"
#include "support/SocketFile.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using vantrel::melvane::SettingsFileLock;
namespace SettingsFileScreen = vantrel::melvane::SettingsFileScreen;
namespace SettingsFileWriter = vantrel::melvane::SettingsFileWriter;
namespace FileStatus = vantrel::melvane::FileStatus;

namespace
{
// The lock file's lock as a program takes it that locks only the lock file
// (an earlier version of the plug-in): an exclusive flock on an open file.
struct LockFileOnlyHolder
{
    explicit LockFileOnlyHolder (const juce::File& file)
        : fd (::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        held = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~LockFileOnlyHolder()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int fd;
    bool held = false;
};

// How many open descriptors of this process refer to file.
int descriptorsOpenOn (const juce::File& file)
{
    int count = 0;
    auto* list = ::opendir ("/proc/self/fd");
    if (list == nullptr)
        return 0;
    const auto wanted = file.getFullPathName().toStdString();
    while (const auto* entry = ::readdir (list))
    {
        char target[4096];
        const auto link = std::string ("/proc/self/fd/") + entry->d_name;
        const auto n = ::readlink (link.c_str(), target, sizeof (target));
        if (n > 0 && std::string (target, (size_t) n) == wanted)
            ++count;
    }
    ::closedir (list);
    return count;
}

// Whether no one holds a lock on the folder.
bool folderIsFree (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close (fd);
    return free;
}

bool waitFor (const std::function<bool()>& condition, int limitMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

uid_t ownerOf (const juce::File& file)
{
    struct stat st {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_uid : (uid_t) -1;
}
} // namespace

TEST (SettingsFileLock, ALockFileThatCannotBeUsedIsRefusedAtOnceWithItsReason)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-lock");
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (settingsFile);
    int socketFd = -1;

    struct Case
    {
        const char* what;
        std::function<juce::File()> arrange; // the settings file to lock
        SettingsFileLock::Failure failure;
        juce::String said;
    };
    const std::vector<Case> cases {
        { "a directory", [&] { lockFile.createDirectory(); return settingsFile; },
          SettingsFileLock::Failure::notAFile, "the lock file Melvane.settings.lock is a directory" },
        { "a link to a file", [&] { folder.getChildFile ("target").replaceWithText ("");
                                    folder.getChildFile ("target").createSymbolicLink (lockFile, true);
                                    return settingsFile; },
          SettingsFileLock::Failure::notAFile, "the lock file Melvane.settings.lock is a symbolic link" },
        { "a dangling link", [&] { folder.getChildFile ("nowhere").createSymbolicLink (lockFile, true); return settingsFile; },
          SettingsFileLock::Failure::notAFile, "is a symbolic link" },
        { "a socket", [&] { socketFd = testsupport::bindSocketAt (lockFile); return settingsFile; },
          SettingsFileLock::Failure::notAFile, "is a socket" },
        { "a pipe", [&] { ::mkfifo (lockFile.getFullPathName().toRawUTF8(), 0600); return settingsFile; },
          SettingsFileLock::Failure::notAFile, "is a pipe" },
        { "a file where the folder should be",
          [&] { folder.getChildFile ("file").replaceWithText ("");
                return folder.getChildFile ("file").getChildFile ("Melvane.settings"); },
          SettingsFileLock::Failure::folderUnusable, "the settings folder cannot be used: " + folder.getFullPathName()
                                                         + "/file is a file, not a folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (lockFile.getFullPathName().toRawUTF8());
        lockFile.deleteRecursively();
        SettingsFileLock lock (c.arrange());

        // Far longer than any test may run: a refusal that waited would show.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (lock.lock (600000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 60000.0) << "refused at once";
        EXPECT_FALSE (lock.isLocked());
        EXPECT_EQ (lock.getFailure(), c.failure);
        EXPECT_TRUE (lock.describeFailure().contains (c.said)) << lock.describeFailure();
        if (socketFd >= 0)
            ::close (socketFd);
        socketFd = -1;
    }

    // A lock held elsewhere is the one failure that waiting may mend.
    ::unlink (lockFile.getFullPathName().toRawUTF8());
    SettingsFileLock holder (settingsFile), waiter (settingsFile);
    ASSERT_TRUE (holder.lock (0));
    EXPECT_FALSE (waiter.lock (0));
    EXPECT_EQ (waiter.getFailure(), SettingsFileLock::Failure::busy);
    holder.unlock();
    EXPECT_TRUE (waiter.lock (0));
    EXPECT_EQ (waiter.getFailure(), SettingsFileLock::Failure::none);
    folder.deleteRecursively();
}

// flock locks the open file, not its name. A lock file removed or replaced
// while its lock is held is no longer the lock: the holder finds it out
// (checkHold), and a second taker still has to wait for the holder (the
// folder stays locked) until its limit, instead of making a new lock file
// and going ahead at once.
TEST (SettingsFileLock, ALockFileRemovedOrReplacedWhileHeldStillExcludesEveryOtherHolder)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-lock-removed");
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (settingsFile);
    const auto replacement = folder.getChildFile ("replacement");

    std::unique_ptr<LockFileOnlyHolder> earlierVersion;
    struct Case
    {
        const char* what;
        std::function<void()> act; // while the lock is held
    };
    const std::vector<Case> cases {
        { "removed", [&] { ASSERT_TRUE (lockFile.deleteFile()); } },
        { "replaced by another file", [&] { ASSERT_TRUE (replacement.replaceWithText (""));
                                            ASSERT_EQ (std::rename (replacement.getFullPathName().toRawUTF8(),
                                                                    lockFile.getFullPathName().toRawUTF8()), 0); } },
        // Only the holder can tell: its writer refuses to replace the file.
        { "removed and made again by a program that takes only the lock file, and held",
          [&] { ASSERT_TRUE (lockFile.deleteFile());
                earlierVersion = std::make_unique<LockFileOnlyHolder> (lockFile);
                ASSERT_TRUE (earlierVersion->held); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SettingsFileLock holder (settingsFile), second (settingsFile);
        ASSERT_TRUE (holder.lock (0));
        EXPECT_EQ (holder.checkHold(), SettingsFileLock::Hold::held);
        c.act();
        EXPECT_NE (holder.checkHold(), SettingsFileLock::Hold::held) << "the path names another file, or none";
        EXPECT_TRUE (holder.isLocked());

        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (second.lock (300)) << "two holders at once";
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 290.0) << "waited for the whole time";
        EXPECT_EQ (second.getFailure(), SettingsFileLock::Failure::busy);

        earlierVersion.reset();
        holder.unlock();
        EXPECT_NE (holder.checkHold(), SettingsFileLock::Hold::held);
        ASSERT_TRUE (second.lock (0)) << "taken once the holder lets go";
        EXPECT_EQ (second.checkHold(), SettingsFileLock::Hold::held);
        EXPECT_TRUE (lockFile.existsAsFile()) << "a lock file is at its place again";
    }

    // The settings folder moved away (with the settings file in it) and
    // made again: the holder's lock is not that of the folder at the path.
    {
        SettingsFileLock holder (settingsFile);
        ASSERT_TRUE (holder.lock (0));
        ASSERT_TRUE (folder.moveFileTo (folder.getSiblingFile (folder.getFileName() + "-moved")));
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (SettingsFileLock::getLockFile (settingsFile).replaceWithText (""));
        EXPECT_NE (holder.checkHold(), SettingsFileLock::Hold::held);
    }
    folder.getSiblingFile (folder.getFileName() + "-moved").deleteRecursively();
    folder.deleteRecursively();
}

// A folder that cannot be read (no read permission; made so for root too)
// is held open for its path alone, which takes no lock, and is locked
// through the lock file alone: not refused, still one holder at a time,
// and writers saving at once while the lock file is removed over and over
// lose no save they report as done (each checks its lock file again
// around replacing the file, and refuses when it is gone), and leave no
// private folder behind in it (which they name, as it cannot be listed,
// with the endings the next write looks for).
TEST (SettingsFileLock, AFolderThatCannotBeReadIsLockedThroughTheLockFileAlone)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-lock-unreadable");
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (settingsFile);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0300), 0);
    SettingsFileLock::injectFolderReadFailureForTesting (folder, EACCES);
    vantrel::melvane::FolderCalls::refuseListingForTesting (folder.getFullPathName().toStdString(), EACCES);

    {
        SettingsFileLock first (settingsFile), second (settingsFile);
        ASSERT_TRUE (first.lock (0)) << first.describeFailure();
        EXPECT_EQ (first.checkHold(), SettingsFileLock::Hold::held);
        EXPECT_FALSE (second.lock (0));
        EXPECT_EQ (second.getFailure(), SettingsFileLock::Failure::busy);
        ASSERT_TRUE (lockFile.deleteFile());
        EXPECT_EQ (first.confirmHold(), SettingsFileLock::Hold::lockFileLost) << "the holder can tell, and it stands";
        first.unlock();
        EXPECT_TRUE (second.lock (0));
    }

    // Each save adds one value to what the file holds under the lock.
    const auto saveOne = [&] (const juce::String& key)
    {
        SettingsFileLock lock (settingsFile);
        if (! lock.lock())
            return false;
        const auto read = SettingsFileScreen::read (settingsFile);
        auto values = read.values;
        values.set (key, "saved");
        return SettingsFileWriter::write (settingsFile, SettingsFileWriter::encode (values, juce::PropertiesFile::storeAsBinary),
                                          lock, read.identity)
            .wasWritten();
    };
    constexpr int savers = 3, savesEach = 40;
    std::atomic<bool> saving { true };
    std::atomic<int> removals { 0 };
    std::thread remover ([&]
    {
        while (saving)
        {
            if (::unlink (lockFile.getFullPathName().toRawUTF8()) == 0)
                ++removals;
            juce::Thread::sleep (2);
        }
    });
    std::vector<std::future<juce::StringArray>> done;
    for (int t = 0; t < savers; ++t)
        done.push_back (std::async (std::launch::async, [&saveOne, t]
        {
            juce::StringArray saved;
            for (int i = 0; i < savesEach; ++i)
                if (const auto key = "t" + juce::String (t) + "-" + juce::String (i); saveOne (key))
                    saved.add (key);
            return saved;
        }));
    juce::StringArray saved;
    for (auto& d : done)
        saved.addArray (d.get());
    saving = false;
    remover.join();
    ASSERT_TRUE (saveOne ("last")) << "saves go on once the lock file stays";
    saved.add ("last");

    const auto stored = SettingsFileScreen::read (settingsFile).values;
    juce::StringArray lost;
    for (const auto& key : saved)
        if (! stored.containsKey (key))
            lost.add (key);
    EXPECT_TRUE (lost.isEmpty()) << lost.size() << " of " << saved.size() << " saves reported as done are lost ("
                                 << removals << " removals): " << lost.joinIntoString (" ");
    EXPECT_GT (removals.load(), 0);
    EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (settingsFile).isEmpty());

    SettingsFileLock::injectFolderReadFailureForTesting (folder, 0);
    vantrel::melvane::FolderCalls::refuseListingForTesting ({}, 0);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    folder.deleteRecursively();
}

// A lock file replaced while a taker waits for its lock: once the old one
// is let go, the taker has locked a file that is no longer the lock file,
// and takes the one at the path now (here held by a program that takes
// only the lock file), so it waits on.
TEST (SettingsFileLock, ALockFileReplacedWhileWaitedForIsTakenAgain)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-lock-replaced");
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (settingsFile);

    auto oldHolder = std::make_unique<LockFileOnlyHolder> (lockFile);
    ASSERT_TRUE (oldHolder->held);
    SettingsFileLock taker (settingsFile);
    auto taken = std::async (std::launch::async, [&taker] { return taker.lock (1500); });
    ASSERT_TRUE (waitFor ([&] { return descriptorsOpenOn (lockFile) >= 2; })) << "the taker opened the lock file";

    const auto replacement = folder.getChildFile ("replacement");
    ASSERT_TRUE (replacement.replaceWithText (""));
    LockFileOnlyHolder newHolder (replacement);
    ASSERT_TRUE (newHolder.held);
    ASSERT_EQ (std::rename (replacement.getFullPathName().toRawUTF8(), lockFile.getFullPathName().toRawUTF8()), 0);
    oldHolder.reset();

    EXPECT_FALSE (taken.get()) << "went ahead on the lock file that was replaced";
    EXPECT_EQ (taker.getFailure(), SettingsFileLock::Failure::busy);
    ::close (newHolder.fd);
    newHolder.fd = -1;
    EXPECT_TRUE (taker.lock (0));
    EXPECT_EQ (taker.checkHold(), SettingsFileLock::Hold::held);
    taker.unlock();
    folder.deleteRecursively();
}

// Only "no such file" reads as a missing file: a status that cannot be read
// (here a failure put where the status is read: the lock file's once
// opened, what is at its place when it cannot be opened, the folder's) is
// a refusal with the system's words for it, never a lock file made anew
// or a lock taken.
TEST (SettingsFileLock, AStatusThatCannotBeReadIsARefusalWithItsReason)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-lock-status");
    const auto settingsFile = folder.getChildFile ("settings/Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (settingsFile);
    const auto words = juce::String (std::strerror (EOVERFLOW));

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        juce::File failing; // whose status reads fail
        SettingsFileLock::Failure failure;
        juce::String said;
    };
    const std::vector<Case> cases {
        { "the lock file, once opened (fstat)", [] {}, lockFile, SettingsFileLock::Failure::cannotOpen,
          "the lock file Melvane.settings.lock cannot be opened (" + words + ")" },
        { "what is at the lock file's place, which cannot be opened (lstat)", [&] { lockFile.createDirectory(); },
          lockFile, SettingsFileLock::Failure::cannotOpen,
          "the lock file Melvane.settings.lock cannot be opened (" + words + ")" },
        { "the settings folder", [] {}, lockFile.getParentDirectory(), SettingsFileLock::Failure::folderUnusable,
          "the settings folder cannot be used: " + lockFile.getParentDirectory().getFullPathName() + " cannot be read ("
              + words + ")" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lockFile.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (lockFile.getParentDirectory().createDirectory());
        c.arrange();
        FileStatus::injectFailureForTesting (c.failing, EOVERFLOW);
        SettingsFileLock lock (settingsFile);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (lock.lock (600000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 60000.0) << "refused at once";
        FileStatus::injectFailureForTesting (c.failing, 0);
        EXPECT_FALSE (lock.isLocked());
        EXPECT_EQ (lock.getFailure(), c.failure);
        EXPECT_EQ (lock.describeCause(), words);
        EXPECT_TRUE (lock.describeFailure().contains (c.said)) << lock.describeFailure();
        EXPECT_TRUE (folderIsFree (lockFile.getParentDirectory())) << "nothing held";
    }

    // A held lock whose file's status cannot be read is not known to be held.
    lockFile.getParentDirectory().deleteRecursively();
    SettingsFileLock lock (settingsFile);
    ASSERT_TRUE (lock.lock (0));
    FileStatus::injectFailureForTesting (lockFile, EIO);
    EXPECT_NE (lock.checkHold(), SettingsFileLock::Hold::held);
    FileStatus::injectFailureForTesting (lockFile, 0);
    EXPECT_EQ (lock.checkHold(), SettingsFileLock::Hold::held);
    lock.unlock();
    folder.deleteRecursively();
}

// A host run as root with the user's home folder: the settings folders it
// makes and the lock file it makes belong to the owner of the folder they
// are in, who can still open and lock them. A lock file it did not make
// itself is never given away: one root left there before stays root's.
TEST (SettingsFileLock, ALockFileMadeByRootInAnotherUsersFolderIsThatUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files in another user's folder";
    constexpr uid_t user = 65534;
    constexpr gid_t group = 65534;
    const auto home = testsupport::createUniqueTempFolder ("melvane-lock-owner");
    ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), user, group), 0);

    struct Case
    {
        const char* what;
        juce::File settingsFile;
        std::function<void()> arrange;
        uid_t owner; // of the lock file afterwards
    };
    const auto inHome = home.getChildFile ("Melvane.settings");
    const std::vector<Case> cases {
        { "made in the user's folder", inHome, [] {}, user },
        { "made with its folders", home.getChildFile ("made/here/Melvane.settings"), [] {}, user },
        { "left by root before", inHome,
          [&] { ASSERT_TRUE (SettingsFileLock::getLockFile (inHome).replaceWithText ("")); }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (SettingsFileLock::getLockFile (c.settingsFile).getFullPathName().toRawUTF8());
        c.arrange();
        SettingsFileLock lock (c.settingsFile);
        ASSERT_TRUE (lock.lock (0)) << lock.describeFailure();
        EXPECT_EQ (ownerOf (lock.getLockFile()), c.owner);
        for (auto f = c.settingsFile.getParentDirectory(); f != home; f = f.getParentDirectory())
            EXPECT_EQ (ownerOf (f), user) << f.getFullPathName();
    }

    // Root's own folder keeps root's lock file.
    const auto rootsFolder = home.getChildFile ("root's");
    ASSERT_TRUE (rootsFolder.createDirectory());
    ASSERT_EQ (::chown (rootsFolder.getFullPathName().toRawUTF8(), 0, 0), 0);
    SettingsFileLock lock (rootsFolder.getChildFile ("Melvane.settings"));
    ASSERT_TRUE (lock.lock (0));
    EXPECT_EQ (ownerOf (lock.getLockFile()), 0u);
    lock.unlock();
    home.deleteRecursively();
}

// A lock file that is a hard link to a file elsewhere (one the user may
// read and write, which Debian's protected_hardlinks allows to link), or
// that belongs to a third user, is refused with that reason, at once and
// by every taker (a host run as root with the user's home folder too):
// the file keeps its owner, mode and bytes, and the lock is not taken.
TEST (SettingsFileLock, ALockFileWithAnotherNameOrAnotherOwnerIsRefusedAndLeftAlone)
{
    const bool root = ::geteuid() == 0;
    constexpr uid_t user = 65534, thirdUser = 65533;
    const auto home = testsupport::createUniqueTempFolder ("melvane-lock-linked");
    const auto folder = home.getChildFile ("settings");
    ASSERT_TRUE (folder.createDirectory());
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (settingsFile);
    const auto outside = home.getChildFile ("outside");
    if (root)
    {
        ::chmod (home.getFullPathName().toRawUTF8(), 0755);
        ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), user, user), 0);
    }

    struct Case
    {
        const char* what;
        bool needsRoot;
        std::function<void()> arrange;
        const juce::File* left; // the file that must be left as it was
        SettingsFileLock::Failure failure;
        const char* said;
    };
    const std::vector<Case> cases {
        { "a hard link to a file outside the folder", false,
          [&] { ASSERT_EQ (::link (outside.getFullPathName().toRawUTF8(), lockFile.getFullPathName().toRawUTF8()), 0); },
          &outside, SettingsFileLock::Failure::linked,
          "the lock file Melvane.settings.lock has another name as well (a hard link" },
        { "a lock file of a third user", true,
          [&] { ASSERT_TRUE (lockFile.replaceWithText ("third"));
                ASSERT_EQ (::chown (lockFile.getFullPathName().toRawUTF8(), thirdUser, thirdUser), 0);
                ASSERT_EQ (::chmod (lockFile.getFullPathName().toRawUTF8(), 0666), 0); },
          &lockFile, SettingsFileLock::Failure::foreignOwner,
          "the lock file Melvane.settings.lock belongs to another user, so it is not used" },
    };
    juce::StringArray notArranged;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.needsRoot && ! root)
        {
            notArranged.add (c.what);
            continue;
        }
        ::unlink (lockFile.getFullPathName().toRawUTF8());
        ASSERT_TRUE (outside.replaceWithText ("outside the folder"));
        ASSERT_EQ (::chmod (outside.getFullPathName().toRawUTF8(), 0646), 0);
        c.arrange();
        struct stat before {};
        ASSERT_EQ (::stat (c.left->getFullPathName().toRawUTF8(), &before), 0);
        const auto bytes = c.left->loadFileAsString();

        SettingsFileLock lock (settingsFile);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (lock.lock (600000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 60000.0) << "refused at once";
        EXPECT_EQ (lock.getFailure(), c.failure);
        EXPECT_TRUE (lock.describeFailure().contains (c.said)) << lock.describeFailure();
        EXPECT_TRUE (folderIsFree (folder)) << "nothing held";

        struct stat after {};
        ASSERT_EQ (::stat (c.left->getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_uid, before.st_uid);
        EXPECT_EQ (after.st_gid, before.st_gid);
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (c.left->loadFileAsString(), bytes);
    }
    home.deleteRecursively();
    if (! notArranged.isEmpty())
        GTEST_SKIP() << "needs root to make a file of another user: " << notArranged.joinIntoString ("; ");
}

// A lock file removed while the folder is locked is taken again by the
// writer's confirmHold, with both kinds of lock: a new lock file on which
// another program holds only a record lock (a POSIX lock, shared or
// exclusive, or an open-file-description lock) is not taken, and the loss
// stands; one no one holds is taken, with a record lock that such a
// program then meets.
TEST (SettingsFileLock, ANewLockFileIsTakenAgainOnlyWhereNoRecordLockIsHeldOnIt)
{
    using testsupport::LockKind;
    const auto folder = testsupport::createUniqueTempFolder ("melvane-lock-record");
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (settingsFile);
    const auto path = lockFile.getFullPathName().toStdString();
    for (const auto kind : { LockKind::posixShared, LockKind::posixExclusive, LockKind::ofdShared, LockKind::ofdExclusive })
    {
        SCOPED_TRACE (testsupport::nameOf (kind));
        SettingsFileLock holder (settingsFile);
        ASSERT_TRUE (holder.lock (0));
        ASSERT_TRUE (holder.isFolderLocked());
        ASSERT_TRUE (lockFile.deleteFile());
        ASSERT_TRUE (lockFile.create().wasOk());
        {
            testsupport::OtherProgramsLock other (path, kind);
            ASSERT_TRUE (other.held);
            EXPECT_EQ (holder.confirmHold(), SettingsFileLock::Hold::lockFileLost);
        }
        EXPECT_EQ (holder.confirmHold(), SettingsFileLock::Hold::held) << "no one holds it now";
        testsupport::OtherProgramsLock other (path, kind);
        EXPECT_FALSE (other.held) << "the record lock taken with it";
        holder.unlock();
        other.letGo();
    }
    folder.deleteRecursively();
}

// A sandbox's filter that refuses the open-file-description lock commands
// (EPERM, or EACCES, a conflict's own answer), or their query alone (any
// error, while the lock itself passes), or every record-lock command (EAGAIN,
// a conflict's answer too), or a file system that takes no record locks
// (EINVAL, ENOLCK): the lock is taken with the flock alone, at once (never
// "not supported", never waited for as "in use"), while another program's
// record lock on the lock file (lockf, POSIX or open-file-description;
// shared or exclusive) still makes it "in use" wherever a query answers.
// Each row in a child process, under a real filter where one can be
// installed.
TEST (SettingsFileLock, WhereRecordLockCommandsAreRefusedTheFlockHoldsAndOtherProgramsRecordLocksAreSeen)
{
    using testsupport::LockKind;
    const std::vector<std::optional<LockKind>> others { std::nullopt, LockKind::posixShared, LockKind::posixExclusive,
                                                        LockKind::ofdShared, LockKind::ofdExclusive };
    const auto folder = testsupport::createUniqueTempFolder ("melvane-lock-refused");
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (settingsFile);
    ASSERT_TRUE (lockFile.create().wasOk());
    const auto path = lockFile.getFullPathName().toStdString();
    using Which = testsupport::RefusedLockCommands;
    struct Refusal
    {
        int error;
        Which which;
    };
    std::vector<Refusal> refusals;
    for (const int error : { EPERM, EACCES, EINVAL, ENOLCK })
        refusals.push_back ({ error, {} });
    for (const int error : { EPERM, EACCES, EINVAL, ENOLCK, EAGAIN, ENOSYS, EOPNOTSUPP })
        refusals.push_back ({ error, { false, true, false } });
    refusals.push_back ({ EAGAIN, { true, true, true } });
    for (const auto& refusal : refusals)
        for (const auto& other : others)
        {
            const int error = refusal.error;
            const auto which = refusal.which;
            // Every command refused: no query sees another's record lock.
            if (which.classic && other)
                continue;
            SCOPED_TRACE (std::string (std::strerror (error)) + (which.classic ? ", every command" : which.taking ? "" : ", the query only")
                          + ", " + (other ? testsupport::nameOf (*other) : "no other lock"));
            std::optional<testsupport::OtherProgramsLock> held;
            if (other)
            {
                held.emplace (path, *other);
                ASSERT_TRUE (held->held);
            }
            const auto said = testsupport::inChild ([&]() -> std::string
            {
                testsupport::refuseRecordLocks (error, which);
                // The lock file as the only lock (as where the folder
                // cannot be read): its flock is what keeps a second taker out.
                SettingsFileLock::injectFolderReadFailureForTesting (folder, EACCES);
                SettingsFileLock lock (settingsFile);
                const bool had = lock.lock (other ? 300 : 20000);
                const auto failure = lock.getFailure();
                if (other)
                    return ! had && failure == SettingsFileLock::Failure::busy ? "" : "another program's record lock not in use";
                if (! had)
                    return "not taken: failure " + std::to_string ((int) failure);
                SettingsFileLock second (settingsFile);
                return second.lock (50) ? "the flock did not hold" : "";
            });
            EXPECT_EQ (said, "");
        }
    folder.deleteRecursively();
}
