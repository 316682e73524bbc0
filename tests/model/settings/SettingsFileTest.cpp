#include "model/settings/SettingsFile.h"

#include "model/settings/FileStatus.h"
#include "model/settings/FolderCalls.h"

#include "model/settings/SettingsFileMaker.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileScreen.h"
#include "support/MessageLoop.h"
#include "support/SocketFile.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

using namespace vantrel;

TEST (SettingsFile, OptionsOfBothLocations)
{
    for (bool newLocation : { true, false })
    {
        const auto o = melvane::getSettingsOptions (newLocation);
        EXPECT_EQ (o.applicationName, "Melvane");
        EXPECT_EQ (o.filenameSuffix, "settings");
        EXPECT_EQ (o.folderName, newLocation ? "vantrel/Melvane" : "vantrel");
        EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
        EXPECT_FALSE (o.commonToAllUsers);
        EXPECT_TRUE (o.ignoreCaseOfKeyNames);
        EXPECT_FALSE (o.doNotSave);
        EXPECT_EQ (o.millisecondsBeforeSaving, 0);
        EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsCompressedBinary);
        EXPECT_EQ (o.processLock, nullptr);
    }
}

// What is at the old place is moved as what it is: a regular file as it
// is, a symbolic link to one (a dotfile manager's, often relative) as a
// link at the new place that leads to the same file. Nothing is moved over
// a file at the new place.
TEST (SettingsFile, MovesOnlyWhenOnlyTheOldFileExists)
{
    enum class Old { none, file, absoluteLink, relativeLink, relativeLinkNewFolderElsewhere };
    struct Case { const char* what; Old old; bool newExists; };
    const Case cases[] = {
        { "nothing anywhere", Old::none, false },
        { "only a new file", Old::none, true },
        { "only an old file", Old::file, false },
        { "both files", Old::file, true },
        { "an absolute link", Old::absoluteLink, false },
        { "a relative link into a subfolder", Old::relativeLink, false },
        { "a relative link, and a new file", Old::relativeLink, true },
        { "a relative link, the new folder a link elsewhere", Old::relativeLinkNewFolderElsewhere, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        const auto oldOptions = melvane::getSettingsOptions (false);
        const auto newOptions = melvane::getSettingsOptions (true);
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        ASSERT_TRUE (oldFile.isAChildOf (home.folder)) << oldFile.getFullPathName();
        EXPECT_EQ (newFile.getParentDirectory().getFileName(), "Melvane");
        EXPECT_EQ (newFile.getFileName(), "Melvane.settings");

        // Where a link leads: dotfiles/Melvane.settings beside the old file.
        const auto dotfile = oldFile.getSiblingFile ("dotfiles").getChildFile (oldFile.getFileName());
        const auto oldPath = oldFile.getFullPathName().toStdString();
        if (c.old == Old::file)
            ASSERT_TRUE (oldFile.create().wasOk() && oldFile.replaceWithText ("old"));
        if (c.old != Old::file && c.old != Old::none)
        {
            ASSERT_TRUE (dotfile.create().wasOk() && dotfile.replaceWithText ("old"));
            const auto target = c.old == Old::absoluteLink ? dotfile.getFullPathName().toStdString()
                                                           : std::string ("dotfiles/Melvane.settings");
            ASSERT_EQ (::symlink (target.c_str(), oldPath.c_str()), 0);
        }
        if (c.old == Old::relativeLinkNewFolderElsewhere)
        {
            const auto elsewhere = home.folder.getChildFile ("elsewhere/Melvane");
            ASSERT_TRUE (elsewhere.createDirectory());
            ASSERT_TRUE (elsewhere.createSymbolicLink (newFile.getParentDirectory(), false));
        }
        if (c.newExists)
            ASSERT_TRUE (newFile.create().wasOk() && newFile.replaceWithText ("new"));

        migrateSettingsFile (oldOptions, newOptions);

        struct stat info {};
        if (c.old != Old::none && ! c.newExists)
        {
            EXPECT_NE (::lstat (oldPath.c_str(), &info), 0) << "the old place is empty";
            EXPECT_EQ (newFile.loadFileAsString(), "old");
            if (c.old == Old::file)
                continue;
            EXPECT_TRUE (newFile.isSymbolicLink());
            EXPECT_EQ (dotfile.loadFileAsString(), "old") << "the file linked to stays where it is";
            char target[4096] {};
            ASSERT_GT (::readlink (newFile.getFullPathName().toRawUTF8(), target, sizeof (target) - 1), 0);
            // Re-expressed from the new folder; where that would lead
            // elsewhere, in its absolute form.
            EXPECT_STREQ (target, c.old == Old::relativeLink ? "../dotfiles/Melvane.settings"
                                  : c.old == Old::absoluteLink ? dotfile.getFullPathName().toRawUTF8()
                                  : (oldFile.getParentDirectory().getFullPathName() + "/dotfiles/Melvane.settings").toRawUTF8());
        }
        else
        {
            EXPECT_EQ (::lstat (oldPath.c_str(), &info) == 0, c.old != Old::none) << "the old place as it was";
            EXPECT_EQ (newFile.exists(), c.newExists);
            if (c.newExists)
                EXPECT_EQ (newFile.loadFileAsString(), "new");
            if (! c.newExists)
                EXPECT_FALSE (newFile.getParentDirectory().exists()) << "no folder is made for nothing";
        }
    }
}

// Only "no such file" is missing: a link to nothing at the new place is
// never replaced, and a status that cannot be read (of either file) leaves
// the old file where it is.
TEST (SettingsFile, MovesNothingOverWhatIsNotKnownToBeMissing)
{
    testsupport::TemporaryHome home;
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto oldFile = oldOptions.getDefaultFile();
    const auto newFile = newOptions.getDefaultFile();
    ASSERT_TRUE (oldFile.create().wasOk() && oldFile.replaceWithText ("old"));
    ASSERT_TRUE (newFile.getParentDirectory().createDirectory());

    ASSERT_TRUE (home.folder.getChildFile ("nowhere").createSymbolicLink (newFile, false));
    migrateSettingsFile (oldOptions, newOptions);
    EXPECT_TRUE (newFile.isSymbolicLink()) << "a link to nothing is left as it is";
    ASSERT_TRUE (newFile.deleteFile());

    for (const auto& failing : { newFile, oldFile })
    {
        melvane::FileStatus::injectFailureForTesting (failing, EOVERFLOW);
        migrateSettingsFile (oldOptions, newOptions);
        melvane::FileStatus::injectFailureForTesting (failing, 0);
        EXPECT_EQ (oldFile.loadFileAsString(), "old") << failing.getFullPathName();
        EXPECT_FALSE (newFile.exists());
    }

    // A file that appears at the new place after it was looked for (another
    // host saving there) is never replaced by the move.
    ASSERT_TRUE (newFile.replaceWithText ("saved meanwhile"));
    melvane::FileStatus::injectFailureForTesting (newFile, ENOENT);
    migrateSettingsFile (oldOptions, newOptions);
    melvane::FileStatus::injectFailureForTesting (newFile, 0);
    EXPECT_EQ (newFile.loadFileAsString(), "saved meanwhile");
    EXPECT_EQ (oldFile.loadFileAsString(), "old");
    ASSERT_TRUE (newFile.deleteFile());

    migrateSettingsFile (oldOptions, newOptions);
    EXPECT_EQ (newFile.loadFileAsString(), "old") << "moved once every status is read";
    EXPECT_FALSE (oldFile.exists());
}

//==============================================================================
namespace
{
namespace files = testsupport::settingsfiles;
using melvane::SettingsFileScreen::Verdict;
using Move = melvane::SettingsFileMove;

// Settings as the plug-in stores them, a few presets among them.
juce::MemoryBlock someSettings()
{
    return files::binary (
        files::content ({ { "MicrotuningPresets", "<MicrotuningPresets><Preset Name=\"kept\"/></MicrotuningPresets>" },
                                               { "KeyMapping", "<KEYMAPPINGS basedOnDefaults=\"1\"/>" } }),
        true);
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

mode_t modeOf (const juce::File& f)
{
    struct stat info {};
    return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// What moves left in the new folder ("Melvane.settings.moving-*").
juce::Array<juce::File> movingLeftovers (const juce::File& newFile)
{
    return newFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                        newFile.getFileName() + ".moving-*");
}

using melvane::FolderCalls::Call;
using melvane::FolderCalls::Seen;

// The injected failures, for one scope.
struct InjectedMoveFailures
{
    explicit InjectedMoveFailures (melvane::SettingsFileMoveFailures f) { melvane::injectMoveFailuresForTesting (f); }
    ~InjectedMoveFailures() { melvane::injectMoveFailuresForTesting ({}); }
};

// FAT through FUSE gives a file it renames the rename's time as its
// modification time. Told of each call, this does the same to every regular
// file a rename moved (held from before the rename, so that it is that
// very file).
struct RenamesSetTheTime
{
    ~RenamesSetTheTime()
    {
        if (held >= 0)
            ::close (held);
    }
    void seen (const Seen& call)
    {
        if (call.call != Call::rename)
            return;
        if (! call.after)
        {
            if (held >= 0)
                ::close (held);
            held = ::openat (call.folder, call.name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
            return;
        }
        struct stat st {};
        if (call.error == 0 && held >= 0 && ::fstat (held, &st) == 0 && S_ISREG (st.st_mode))
            ::utimensat (AT_FDCWD, ("/proc/self/fd/" + std::to_string (held)).c_str(), nullptr, 0);
        if (held >= 0)
            ::close (held);
        held = -1;
    }
    int held = -1;
};
} // namespace

// Where no hard link can be made (another file system; FAT or exFAT
// through FUSE; any refusal), the file is copied: the new file
// holds the old one's bytes and mode, and the old one is gone. The copy
// reaches the settings name only whole and under the lock: a host killed
// at its first write leaves the old file for the next start to move; a
// saver that comes meanwhile waits; it is read back through a fresh open.
// A folder on another file system (a link to a tmpfs folder) is moved to
// for real when this machine has one.
TEST (SettingsFile, MovesByCopyingWhereItCannotLink)
{
    enum class During
    {
        nothing,
        killedAtFirstWrite,
        saverAtWrite,
        readBackWatched,
        // FAT through FUSE, where a rename gives the file the rename's time
        // as its modification time: the move, and the next start after a
        // host killed once the copy was put in place.
        renamesSetTheTime,
        killedOncePlacedRenamesSetTheTime
    };
    struct Case
    {
        const char* what;
        melvane::SettingsFileMoveFailures failures;
        Move::Outcome outcome;
        During during = During::nothing;
        mode_t mode = 0640;
        bool unlistable = false; // the new folder cannot be listed (one its user may not read)
    };
    const Case cases[] = {
        { "linked", {}, Move::Outcome::moved },
        { "no rename without replacing: linked", { EINVAL, 0, 0 }, Move::Outcome::moved },
        // Where no link can be made, for whatever reason, the file is
        // copied, never renamed (a rename moves whatever is at the name).
        { "no hard links", { 0, EPERM, 0 }, Move::Outcome::copied },
        { "the link refused for another reason", { 0, EACCES, 0 }, Move::Outcome::copied },
        // A file system that keeps no permissions (exFAT mounted with a
        // fixed mask) refuses to set them: the copy goes on without.
        { "another file system that keeps no permissions", { EXDEV, 0, 0, EPERM }, Move::Outcome::copied,
          During::nothing, 0600 },
        { "another file system", { EXDEV, 0, 0 }, Move::Outcome::copied },
        { "neither rename nor link (FAT through FUSE)", { EINVAL, EPERM, 0 }, Move::Outcome::copied },
        { "neither, both unsupported flags", { EINVAL, EINVAL, 0 }, Move::Outcome::copied },
        { "neither, not implemented", { ENOSYS, ENOSYS, 0 }, Move::Outcome::copied },
        { "rename and link not permitted", { EPERM, EPERM, 0 }, Move::Outcome::copied },
        { "the first host killed at the copy's first write", { EXDEV, 0, 0 }, Move::Outcome::copied,
          During::killedAtFirstWrite },
        { "neither, killed at the copy's first write", { EINVAL, EPERM, 0 }, Move::Outcome::copied,
          During::killedAtFirstWrite },
        // (What it left found by its name.)
        { "a new folder that cannot be listed, killed at the copy's first write", { EXDEV, 0, 0 }, Move::Outcome::copied,
          During::killedAtFirstWrite, 0640, true },
        { "a saver during the copy", { EXDEV, 0, 0 }, Move::Outcome::copied, During::saverAtWrite },
        { "neither, a saver during the copy", { EINVAL, EPERM, 0 }, Move::Outcome::copied, During::saverAtWrite },
        { "read back through a fresh open", { EXDEV, 0, 0 }, Move::Outcome::copied, During::readBackWatched },
        // The old file judged by its bytes once set aside, where the times
        // do not tell: moved, never "changed while it was copied"; and the
        // old file a killed move left beside the copy removed.
        { "FAT through FUSE, renames setting the time", { EINVAL, EPERM, 0 }, Move::Outcome::copied,
          During::renamesSetTheTime },
        { "FAT through FUSE, the first host killed once the copy was in place", { EINVAL, EPERM, 0 },
          Move::Outcome::nothingToMove, During::killedOncePlacedRenamesSetTheTime },
    };
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto stored = someSettings();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        ASSERT_TRUE (files::write (oldFile, stored));
        ASSERT_EQ (::chmod (oldFile.getFullPathName().toRawUTF8(), 0640), 0);
        // Written two days ago.
        const timespec written[2] { { ::time (nullptr) - 2 * 86400, 0 }, { ::time (nullptr) - 2 * 86400, 0 } };
        ASSERT_EQ (::utimensat (AT_FDCWD, oldFile.getFullPathName().toRawUTF8(), written, AT_SYMLINK_NOFOLLOW), 0);
        // A host run as root with the user's home: the copy is the user's.
        const bool root = ::geteuid() == 0;
        if (root)
            ASSERT_EQ (::chown (oldFile.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        const bool fatTimes = c.during == During::renamesSetTheTime || c.during == During::killedOncePlacedRenamesSetTheTime;
        if (c.unlistable)
        {
            ASSERT_TRUE (newFile.getParentDirectory().createDirectory());
            melvane::FolderCalls::refuseListingForTesting (newFile.getParentDirectory().getFullPathName().toStdString(), EACCES);
        }
        const struct Listed
        {
            ~Listed() { melvane::FolderCalls::refuseListingForTesting ({}, 0); }
        } listedAgain;

        InjectedMoveFailures injected (c.failures);
        if (c.during == During::killedOncePlacedRenamesSetTheTime)
        {
            // A host that dies once the copy is at the settings name, the
            // old file still beside it.
            const pid_t child = ::fork();
            ASSERT_GE (child, 0);
            if (child == 0)
            {
                RenamesSetTheTime fat;
                melvane::FolderCalls::setObserverForTesting ([&] (const Seen& seen)
                {
                    fat.seen (seen);
                    if (seen.call == Call::rename && seen.after && seen.error == 0 && seen.other != nullptr
                        && juce::String (seen.other) == "Melvane.settings")
                        ::_exit (0);
                });
                melvane::moveSettingsFile (oldOptions, newOptions);
                ::_exit (1);
            }
            int status = 0;
            ASSERT_EQ (::waitpid (child, &status, 0), child);
            ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "killed once the copy was in place";
            ASSERT_TRUE (bytesOf (oldFile) == stored && bytesOf (newFile) == stored) << "both there";
        }
        if (c.during == During::killedAtFirstWrite)
        {
            // A host that dies as the copy starts being written: no empty
            // settings file is left to hide the old one.
            const pid_t child = ::fork();
            ASSERT_GE (child, 0);
            if (child == 0)
            {
                melvane::FolderCalls::setObserverForTesting ([] (const Seen& seen)
                {
                    if (seen.call == Call::write && ! seen.after)
                        ::_exit (0);
                });
                melvane::moveSettingsFile (oldOptions, newOptions);
                ::_exit (1);
            }
            int status = 0;
            ASSERT_EQ (::waitpid (child, &status, 0), child);
            ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "killed at the write";
            EXPECT_TRUE (bytesOf (oldFile) == stored);
            EXPECT_FALSE (newFile.exists()) << "nothing at the settings name";
            EXPECT_EQ (movingLeftovers (newFile).size(), 1) << "the killed copy, under its own name";
        }
        // Told at each write of the copy, and at each read of it.
        int writtenWith = -1;
        bool synced = false, reopened = false, readBack = false;
        std::atomic<int> writes { 0 };
        RenamesSetTheTime fat;
        melvane::FolderCalls::setObserverForTesting ([&] (const Seen& seen)
        {
            if (fatTimes)
                fat.seen (seen);
            if (seen.call == Call::write && ! seen.after)
            {
                writtenWith = seen.folder;
                if (writes++ > 0 || c.during != During::saverAtWrite)
                    return;
                EXPECT_FALSE (newFile.exists()) << "the copy reaches the settings name only whole";
                melvane::SettingsFileLock saver (newFile);
                EXPECT_FALSE (saver.lock (200));
                EXPECT_EQ (saver.getFailure(), melvane::SettingsFileLock::Failure::busy);
            }
            if (seen.call == Call::sync && seen.after && seen.folder == writtenWith)
                synced = true;
            // (Once closed, its number may be another file's.)
            if (seen.call == Call::close && seen.after && seen.folder == writtenWith)
                writtenWith = -1;
            if (synced && seen.call == Call::open && seen.after && seen.error == 0
                && juce::String (seen.name).startsWith ("Melvane.settings.moving-"))
                reopened = true;
            if (synced && seen.call == Call::read && ! seen.after)
            {
                EXPECT_NE (seen.folder, writtenWith) << "never read back through the descriptor written with";
                readBack = readBack || reopened;
            }
        });
        const auto move = melvane::moveSettingsFile (oldOptions, newOptions);
        melvane::FolderCalls::setObserverForTesting ({});
        EXPECT_EQ (move.outcome, c.outcome) << move.describe();
        EXPECT_TRUE (move.describe().isEmpty()) << move.describe();
        EXPECT_FALSE (oldFile.exists());
        EXPECT_TRUE (bytesOf (newFile) == stored);
        EXPECT_EQ (modeOf (newFile), (unsigned int) c.mode);
        EXPECT_TRUE (movingLeftovers (newFile).isEmpty()) << "nothing of a move is left";
        if (c.outcome == Move::Outcome::copied)
            EXPECT_TRUE (readBack) << "read back through a fresh open of the copy";
        if (c.during == During::saverAtWrite)
            EXPECT_GT (writes.load(), 0);
        struct stat info {};
        ASSERT_EQ (::stat (newFile.getFullPathName().toRawUTF8(), &info), 0);
        if (root)
            EXPECT_TRUE (info.st_uid == 65534 && info.st_gid == 65534) << info.st_uid << ":" << info.st_gid;
        else
            EXPECT_EQ (info.st_uid, ::geteuid());
    }

    // A real second file system: the new folder a link to a folder there.
    testsupport::TemporaryHome home;
    struct stat homeStatus {};
    ASSERT_EQ (::stat (home.folder.getFullPathName().toRawUTF8(), &homeStatus), 0);
    juce::File elsewhere;
    for (const auto* candidate : { "/dev/shm", "/run/shm", "/tmp", "/var/tmp" })
    {
        struct stat there {};
        if (::stat (candidate, &there) == 0 && S_ISDIR (there.st_mode) && there.st_dev != homeStatus.st_dev
            && ::access (candidate, W_OK) == 0)
        {
            elsewhere = juce::File (candidate).getNonexistentChildFile ("melvane-other-file-system", {});
            break;
        }
    }
    if (elsewhere == juce::File())
        GTEST_SKIP() << "no second file system found beside " << home.folder.getFullPathName()
                     << " (/dev/shm, /run/shm, /tmp, /var/tmp): only the injected failures were moved through";

    ASSERT_TRUE (elsewhere.createDirectory());
    const auto oldFile = oldOptions.getDefaultFile();
    const auto newFile = newOptions.getDefaultFile();
    ASSERT_TRUE (files::write (oldFile, stored));
    ASSERT_TRUE (elsewhere.createSymbolicLink (newFile.getParentDirectory(), false));
    const auto move = melvane::moveSettingsFile (oldOptions, newOptions);
    EXPECT_EQ (move.outcome, Move::Outcome::copied) << move.describe();
    EXPECT_FALSE (oldFile.exists());
    EXPECT_TRUE (bytesOf (elsewhere.getChildFile (newFile.getFileName())) == stored);
    EXPECT_TRUE (newFile.getParentDirectory().isSymbolicLink()) << "the link is the user's";
    elsewhere.deleteRecursively();
}

// A file that cannot be moved at all stays where it was, byte for byte,
// nothing of the move is left at the new place, and the settings are read
// from the old file where it is: never a new, empty file that hides it.
// What is at the old place and is no settings file (a link to nothing, a
// pipe, a socket, a folder) is left there and said; nothing is started at
// the new place, and the old place's reading refuses it with its reason.
TEST (SettingsFile, AFileThatCannotBeMovedStaysAndIsReadWhereItIs)
{
    using Arrange = std::function<void (const juce::File&)>;
    struct Case
    {
        const char* what;
        melvane::SettingsFileMoveFailures failures;
        Arrange arrangeNewFolder;
        const char* said;
        Arrange putAtOldPlace = nullptr; // null: the stored settings file
        Verdict read = Verdict::accepted;
    };
    const auto pipe = [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); };
    const auto socket = [] (const juce::File& f)
    {
        const int fd = testsupport::bindSocketAt (f);
        ASSERT_GE (fd, 0);
        ::close (fd); // the socket's file stays
    };
    const std::vector<Case> cases {
        { "the copy cannot be written (another file system, full)", { EXDEV, 0, ENOSPC }, nullptr,
          "the copy could not be written (No space left on device)" },
        { "neither rename nor link, and the copy cannot be written", { EINVAL, EPERM, EIO }, nullptr,
          "the copy could not be written (Input/output error)" },
        { "no links, and the copy's placing refused", { EACCES, EPERM, 0 }, nullptr,
          "the copy could not be put in place (Permission denied)" },
        { "the new folder a link to nothing (a drive not mounted)", {},
          [] (const juce::File& newFolder) { ASSERT_TRUE (newFolder.getSiblingFile ("unmounted").createSymbolicLink (newFolder, false)); },
          "the new folder cannot be made: " },
        { "a link to nothing (a drive not mounted)", {}, nullptr,
          "the old settings file is a symbolic link to ~/unmounted/Melvane.settings, which does not exist (a drive "
          "that is not mounted?)",
          [] (const juce::File& f) { ASSERT_EQ (::symlink ("../unmounted/Melvane.settings", f.getFullPathName().toRawUTF8()), 0); },
          Verdict::danglingLink },
        // Where the link leads is found from the folder the link is really
        // in: "vantrel" is itself a link into another folder, so "../x"
        // leads beside that folder, not beside the link.
        { "a link to nothing in an old folder that is a link", {}, nullptr,
          "the old settings file is a symbolic link to ~/elsewhere/x, which does not exist",
          [] (const juce::File& f)
          {
              const auto folder = f.getParentDirectory();
              const auto real = folder.getParentDirectory().getChildFile ("elsewhere/vantrel");
              ASSERT_TRUE (real.createDirectory());
              ASSERT_TRUE (folder.deleteRecursively());
              ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()), 0);
              ASSERT_EQ (::symlink ("../x", f.getFullPathName().toRawUTF8()), 0);
          },
          Verdict::danglingLink },
        { "a pipe", {}, nullptr, "the old settings file is a pipe, not a regular file", pipe, Verdict::notAFile },
        { "a socket", {}, nullptr, "the old settings file is a socket, not a regular file", socket, Verdict::notAFile },
        { "a folder", {}, nullptr, "the old settings file is a directory, not a regular file",
          [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); }, Verdict::notAFile },
        { "a link to a pipe", {}, nullptr, "the old settings file is a symbolic link to ~/vantrel/pipe, which is a pipe",
          [&pipe] (const juce::File& f)
          {
              pipe (f.getSiblingFile ("pipe"));
              ASSERT_EQ (::symlink ("pipe", f.getFullPathName().toRawUTF8()), 0);
          },
          Verdict::notAFile },
    };
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto stored = someSettings();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        if (c.putAtOldPlace)
        {
            ASSERT_TRUE (oldFile.getParentDirectory().createDirectory());
            c.putAtOldPlace (oldFile);
        }
        else
            ASSERT_TRUE (files::write (oldFile, stored));
        if (c.arrangeNewFolder)
            c.arrangeNewFolder (newFile.getParentDirectory());
        struct stat before {}, after {};
        ASSERT_EQ (::lstat (oldFile.getFullPathName().toRawUTF8(), &before), 0);

        melvane::SettingsFile holder;
        {
            InjectedMoveFailures injected (c.failures);
            holder.moveAndUse (oldOptions, newOptions);
        }
        const auto& move = holder.getMove();
        EXPECT_TRUE (move.isLeftAtOldPlace());
        // (The home folder, as the system names it, written "~".)
        char* realHome = ::realpath (home.folder.getFullPathName().toRawUTF8(), nullptr);
        ASSERT_NE (realHome, nullptr);
        const auto said = move.describe().replace (juce::String::fromUTF8 (realHome), "~");
        std::free (realHome);
        EXPECT_TRUE (said.startsWith (c.said)) << said;
        EXPECT_EQ (move.from, oldFile);
        EXPECT_EQ (move.to, newFile);
        ASSERT_EQ (::lstat (oldFile.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_TRUE (after.st_ino == before.st_ino && after.st_mode == before.st_mode) << "left as it was";
        if (! c.putAtOldPlace)
            EXPECT_TRUE (bytesOf (oldFile) == stored);
        EXPECT_NE (::lstat (newFile.getFullPathName().toRawUTF8(), &after), 0) << "nothing at the new place";
        EXPECT_TRUE (movingLeftovers (newFile).isEmpty());

        EXPECT_EQ (holder.getFile(), oldFile);
        auto* settings = holder.getUserSettings();
        EXPECT_EQ (holder.getLastVerdict(), c.read);
        if (c.read != Verdict::accepted)
            continue;
        ASSERT_NE (settings, nullptr);
        EXPECT_TRUE (settings->getValue ("MicrotuningPresets").contains ("kept"));
    }
}

namespace
{
// Acts once, right before the first call that when says is the one.
struct ActBefore
{
    ActBefore (std::function<bool (const Seen&)> when, std::function<void()> act)
    {
        melvane::FolderCalls::setObserverForTesting ([this, when = std::move (when), act = std::move (act)] (const Seen& seen)
        {
            if (! seen.after && ! acted && when (seen))
            {
                acted = true;
                act();
            }
        });
    }
    ~ActBefore()
    {
        melvane::FolderCalls::setObserverForTesting ({});
        melvane::FolderCalls::failForTesting (Call::link, 0);
    }
    bool acted = false;
};

bool isCall (const Seen& seen, Call call, const char* name, const char* otherStart = nullptr)
{
    return seen.call == call && seen.name != nullptr && juce::String (seen.name) == name
           && (otherStart == nullptr || (seen.other != nullptr && juce::String (seen.other).startsWith (otherStart)));
}
} // namespace

// The move brings to the new place only the file it looked at, and never
// by renaming the old name: another program that puts a folder (with a
// file of its own in it), a pipe or another user's file at the old place
// right before the hard link (which the link refuses with EPERM, as it
// refuses a folder, and under protected hard links another user's file or
// pipe) finds it there, untouched, with nothing of it at the new place; the
// move says what is there. A file renamed over the old place, or written
// into, after the copy's last look is said to be replaced or changed, as
// it was.
TEST (SettingsFile, TheMoveTakesOnlyTheFileItLookedAtAndSaysWhatCameInstead)
{
    const bool root = ::geteuid() == 0;
    enum class Put { folder, pipe, othersFile, renamedOver, writtenInto };
    struct Case
    {
        const char* what;
        Put put;
        melvane::SettingsFileMoveFailures failures;
        juce::String said;
    };
    const Case cases[] = {
        { "a folder at the link", Put::folder, {}, "the old file was replaced by a directory while it was moved" },
        { "a pipe at the link", Put::pipe, {}, "the old file was replaced by a pipe while it was moved" },
        { "another user's file at the link", Put::othersFile, {},
          root ? "the old file was replaced by another user's file while it was moved"
               : "the old file was replaced by another file while it was moved" },
        { "another file renamed over the old one as it is removed", Put::renamedOver, { EXDEV, 0, 0 },
          root ? "the old file was replaced by another user's file while it was copied"
               : "the old file was replaced by another file while it was copied" },
        { "the old file written into as it is removed", Put::writtenInto, { EXDEV, 0, 0 },
          "the old file was changed while it was copied" },
    };
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto stored = someSettings();
    const auto theirs = files::binary (files::content ({ { "MicrotuningPresets",
                                                           "<MicrotuningPresets><Preset Name=\"theirs\"/></MicrotuningPresets>" } }),
                                       true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        const auto oldPath = oldFile.getFullPathName().toStdString();
        ASSERT_TRUE (files::write (oldFile, stored));
        const auto theirFile = oldFile.getSiblingFile ("theirs");
        ASSERT_TRUE (files::write (theirFile, theirs));
        if (root)
            ASSERT_EQ (::chown (theirFile.getFullPathName().toRawUTF8(), 65534, 65534), 0);

        const auto put = [&]
        {
            switch (c.put)
            {
                case Put::folder:
                    ASSERT_EQ (::unlink (oldPath.c_str()), 0);
                    ASSERT_EQ (::mkdir (oldPath.c_str(), 0700), 0);
                    ASSERT_TRUE (files::write (oldFile.getChildFile ("its own"), std::string ("theirs")));
                    break;
                case Put::pipe:
                    ASSERT_EQ (::unlink (oldPath.c_str()), 0);
                    ASSERT_EQ (::mkfifo (oldPath.c_str(), 0600), 0);
                    break;
                case Put::othersFile:
                case Put::renamedOver:
                    ASSERT_EQ (::rename (theirFile.getFullPathName().toRawUTF8(), oldPath.c_str()), 0);
                    break;
                case Put::writtenInto:
                {
                    const int fd = ::open (oldPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    ASSERT_GE (fd, 0);
                    ASSERT_EQ (::write (fd, "x", 1), 1);
                    ::close (fd);
                    break;
                }
            }
            // (The kernel refuses a link to a folder itself; to a pipe or
            // another user's file only under protected hard links, and
            // never to root.)
            if (c.put == Put::pipe || c.put == Put::othersFile)
                melvane::FolderCalls::failForTesting (Call::link, EPERM);
        };
        struct stat before {}, after {};
        melvane::SettingsFile holder;
        {
            InjectedMoveFailures injected (c.failures);
            const bool atLink = c.put == Put::folder || c.put == Put::pipe || c.put == Put::othersFile;
            ActBefore acting ([&] (const Seen& seen)
            {
                // (The link is made of the file held, through its
                // descriptor's entry in /proc: named by its new name.)
                return atLink ? seen.call == Call::link && seen.other != nullptr && juce::String (seen.other) == "Melvane.settings"
                              : isCall (seen, Call::rename, "Melvane.settings", "Melvane.settings.removing-");
            },
            [&]
            {
                put();
                ASSERT_EQ (::lstat (oldPath.c_str(), &before), 0);
            });
            holder.moveAndUse (oldOptions, newOptions);
            EXPECT_TRUE (acting.acted);
        }
        const auto& move = holder.getMove();
        EXPECT_EQ (move.outcome, Move::Outcome::notMoved);
        EXPECT_EQ (move.describe(), c.said);
        ASSERT_EQ (::lstat (oldPath.c_str(), &after), 0);
        EXPECT_TRUE (after.st_ino == before.st_ino && after.st_mode == before.st_mode && after.st_uid == before.st_uid)
            << "what the other program put there stays";
        if (c.put == Put::folder)
            EXPECT_EQ (oldFile.getChildFile ("its own").loadFileAsString(), "theirs");
        if (c.put == Put::othersFile || c.put == Put::renamedOver)
            EXPECT_TRUE (bytesOf (oldFile) == theirs);
        EXPECT_NE (::lstat (newFile.getFullPathName().toRawUTF8(), &after), 0) << "nothing at the new place";
        EXPECT_TRUE (movingLeftovers (newFile).isEmpty());
        EXPECT_EQ (holder.getFile(), oldFile) << "read where it is";
    }
}

// A host run as root with a user's home makes the symbolic link of a
// dotfile manager again at the new place: the link is the user's (the
// owner of the folder it is in), as the folder and the lock file are.
TEST (SettingsFile, AHostRunAsRootGivesTheLinkItMakesToTheFoldersOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a privileged host gives files away (CI runs this as root)";
    testsupport::TemporaryHome home;
    const auto oldFile = melvane::getSettingsOptions (false).getDefaultFile();
    const auto newFile = melvane::getSettingsOptions (true).getDefaultFile();
    const auto dotfile = home.folder.getChildFile ("dotfiles/Melvane.settings");
    ASSERT_TRUE (files::write (dotfile, someSettings()));
    ASSERT_TRUE (oldFile.getParentDirectory().createDirectory());
    ASSERT_EQ (::symlink ("../dotfiles/Melvane.settings", oldFile.getFullPathName().toRawUTF8()), 0);
    // The user's folders: nobody's.
    for (const auto& f : { home.folder, dotfile.getParentDirectory(), oldFile.getParentDirectory() })
        ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    ASSERT_EQ (::lchown (oldFile.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    const auto move = melvane::moveSettingsFile (melvane::getSettingsOptions (false), melvane::getSettingsOptions (true));
    ASSERT_EQ (move.outcome, Move::Outcome::moved) << move.describe();
    ASSERT_TRUE (newFile.isSymbolicLink());
    for (const auto& f : { newFile.getParentDirectory(), melvane::SettingsFileLock::getLockFile (newFile), newFile })
    {
        struct stat info {};
        ASSERT_EQ (::lstat (f.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (info.st_uid == 65534 && info.st_gid == 65534) << f.getFullPathName() << " " << info.st_uid;
    }
    struct stat led {};
    ASSERT_EQ (::stat (dotfile.getFullPathName().toRawUTF8(), &led), 0);
    EXPECT_EQ (led.st_uid, 0u) << "the file it leads to is left as it was";
}

namespace
{
juce::MemoryBlock settingsWith (const files::Pairs& pairs, bool compressed = true)
{
    return files::binary (files::content (pairs), compressed);
}

juce::String presetsValue (std::initializer_list<const char*> names)
{
    juce::String value = "<MicrotuningPresets>";
    for (const auto* name : names)
        value << "<Preset Name=\"" << name << "\" Tuning0=\"1.5\"/>";
    return value + "</MicrotuningPresets>";
}

constexpr const char* keyMapping = "<KEYMAPPINGS basedOnDefaults=\"1\"><MAPPING commandId=\"1\" key=\"a\"/></KEYMAPPINGS>";
} // namespace

// What a killed move set aside to remove ("Melvane.settings.removing-" and
// 16 hex digits, a regular file in either folder) goes at the next start
// when it holds nothing the settings file lacks: the same bytes, or every
// value it holds is in the settings file (the same value, or every preset
// of it there as often). Whatever holds more, does not read, or is not of
// the plug-in's making stays. The old file itself goes only as the same
// bytes: it is the user's real file.
TEST (SettingsFile, AStartRemovesWhatAKilledMoveSetAsideOnlyWhereTheSettingsFileHoldsAllOfIt)
{
    const files::Pairs settings { { "MicrotuningPresets", presetsValue ({ "a", "b", "c" }) }, { "KeyMapping", keyMapping } };
    struct Case
    {
        const char* what;
        juce::MemoryBlock leftover;
        bool goes;
        const char* name = "Melvane.settings.removing-0123456789abcdef";
    };
    const std::vector<Case> cases {
        { "the same bytes", settingsWith (settings), true },
        { "the same values, uncompressed", settingsWith (settings, false), true },
        { "the same values in XML", files::writtenByTheFramework (juce::PropertiesFile::storeAsXML, settings), true },
        { "fewer presets", settingsWith ({ { "MicrotuningPresets", presetsValue ({ "a", "c" }) }, { "KeyMapping", keyMapping } }), true },
        { "fewer keys", settingsWith ({ { "MicrotuningPresets", presetsValue ({ "b" }) } }), true },
        { "nothing at all", settingsWith ({}), true },
        { "a preset the settings file lacks", settingsWith ({ { "MicrotuningPresets", presetsValue ({ "a", "d" }) } }), false },
        { "a preset twice", settingsWith ({ { "MicrotuningPresets", presetsValue ({ "a", "a" }) } }), false },
        { "a preset of another tuning", settingsWith ({ { "MicrotuningPresets", presetsValue ({ "a" }).replace ("1.5", "2.5") } }), false },
        { "a key the settings file lacks", settingsWith ({ { "MicrotuningPresets", presetsValue ({ "a" }) }, { "other", "1" } }), false },
        { "the plug-in's key spelt otherwise", settingsWith ({ { "KEYMAPPING", keyMapping } }), true },
        { "another key mapping", settingsWith ({ { "KeyMapping", juce::String (keyMapping).replace ("basedOnDefaults=\"1\"", "basedOnDefaults=\"0\"") } }), false },
        { "another kind of value", settingsWith ({ { "KeyMapping", "<OTHER/>" } }), false },
        { "damaged", [&] { auto b = settingsWith (settings); b.setSize (b.getSize() - 3); return b; }(), false },
        { "not a name the plug-in makes", settingsWith (settings), false, "Melvane.settings.removing-mine" },
    };
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        ASSERT_TRUE (files::write (newFile, settingsWith (settings)));
        ASSERT_TRUE (oldFile.getParentDirectory().createDirectory());
        // In either folder; and the old file, which goes only as the same bytes.
        const auto inNew = newFile.getSiblingFile (c.name), inOld = oldFile.getSiblingFile (c.name);
        ASSERT_TRUE (files::write (inNew, c.leftover));
        ASSERT_TRUE (files::write (inOld, c.leftover));
        ASSERT_TRUE (files::write (oldFile, c.leftover));

        const auto move = melvane::moveSettingsFile (oldOptions, newOptions);
        EXPECT_EQ (move.outcome, Move::Outcome::nothingToMove) << move.describe();
        EXPECT_EQ (inNew.exists(), ! c.goes);
        EXPECT_EQ (inOld.exists(), ! c.goes);
        EXPECT_EQ (oldFile.exists(), c.leftover != settingsWith (settings));
        EXPECT_TRUE (bytesOf (newFile) == settingsWith (settings)) << "the settings file as it was";
    }

    // Only from a start with nothing left to move either: the new folder's
    // alone.
    testsupport::TemporaryHome home;
    const auto newFile = newOptions.getDefaultFile();
    ASSERT_TRUE (files::write (newFile, settingsWith (settings)));
    const auto leftover = newFile.getSiblingFile ("Melvane.settings.removing-fedcba9876543210");
    ASSERT_TRUE (files::write (leftover, settingsWith ({ { "MicrotuningPresets", presetsValue ({ "c" }) } })));
    melvane::moveSettingsFile (oldOptions, newOptions);
    EXPECT_FALSE (leftover.exists());
}

// The copy withdrawn from the settings name because the old file was
// changed meanwhile (an earlier version of the plug-in saving a preset
// there), and the host killed right after it set the copy aside: the next
// start moves the old file, and removes the copy, which holds nothing the
// moved file lacks.
TEST (SettingsFile, ACopyWithdrawnAndLeftByAKilledMoveGoesOnceTheSettingsFileHoldsAllOfIt)
{
    testsupport::TemporaryHome home;
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto oldFile = oldOptions.getDefaultFile();
    const auto newFile = newOptions.getDefaultFile();
    const auto first = settingsWith ({ { "MicrotuningPresets", presetsValue ({ "a", "b" }) }, { "KeyMapping", keyMapping } });
    const auto saved = settingsWith ({ { "MicrotuningPresets", presetsValue ({ "a", "b", "saved meanwhile" }) },
                                       { "KeyMapping", keyMapping } });
    ASSERT_TRUE (files::write (oldFile, first));

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        melvane::injectMoveFailuresForTesting ({ EXDEV, 0, 0 });
        int asides = 0;
        melvane::FolderCalls::setObserverForTesting ([&] (const Seen& seen)
        {
            if (! isCall (seen, Call::rename, "Melvane.settings", "Melvane.settings.removing-"))
                return;
            // Before the old file is set aside: the earlier version saves
            // there. After the copy is set aside in its turn: killed.
            if (asides == 0 && ! seen.after)
                files::write (oldFile, saved);
            if (asides == 1 && seen.after)
                ::_exit (seen.error == 0 ? 0 : 2);
            asides += seen.after ? 1 : 0;
        });
        melvane::moveSettingsFile (oldOptions, newOptions);
        ::_exit (3);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "killed once the copy was set aside";
    const auto setAside = newFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Melvane.settings.removing-*");
    ASSERT_EQ (setAside.size(), 1);
    EXPECT_TRUE (bytesOf (setAside[0]) == first);
    EXPECT_FALSE (newFile.exists());

    const auto move = melvane::moveSettingsFile (oldOptions, newOptions);
    EXPECT_EQ (move.outcome, Move::Outcome::moved) << move.describe();
    EXPECT_TRUE (bytesOf (newFile) == saved);
    EXPECT_FALSE (setAside[0].exists()) << "what the killed move left is gone";
}

namespace
{
// Removes the file at path and puts a pipe or a symbolic link to nothing
// there at once, trying a few times to give it the freed inode number (a
// file system such as ext4 hands it on to the next file made in the
// folder; tmpfs never does). Whether it got that number.
bool putWithFreedNumber (const std::string& path, bool pipe)
{
    struct stat was {};
    if (::lstat (path.c_str(), &was) != 0 || ::unlink (path.c_str()) != 0)
        return false;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        if (attempt > 0)
            ::unlink (path.c_str());
        const int made = pipe ? ::mkfifo (path.c_str(), 0600) : ::symlink ("nowhere/Melvane.settings", path.c_str());
        struct stat now {};
        if (made != 0 || ::lstat (path.c_str(), &now) != 0)
            return false;
        if (now.st_ino == was.st_ino)
            return true;
    }
    return false;
}
} // namespace

// The move judges the old place by what the descriptor it holds it by
// shows, never by a look by name and an inode number: a pipe or a link to
// nothing put there with the freed number right before the move holds the
// old place is left there, untouched (never linked to the settings name and
// reported moved). And a file it looked at that is gone by the time it
// links or copies it (removed, to be made again a moment later) is never
// taken for "nothing to move": the move says so, the old place is read, and
// the next look moves the file once it is back.
TEST (SettingsFile, TheMoveJudgesTheOldFileByWhatItHoldsAndNeverTakesItForGone)
{
    enum class Put { freedPipe, freedLink, removed };
    struct Case
    {
        const char* what;
        Put put;
        bool beforeHold; // right before the move holds the old place (else right after)
        melvane::SettingsFileMoveFailures failures;
        const char* said;
    };
    const Case cases[] = {
        { "a pipe with the freed number before the hold", Put::freedPipe, true, {},
          "the old settings file is a pipe, not a regular file" },
        { "a link to nothing with the freed number before the hold", Put::freedLink, true, {}, "which does not exist" },
        { "a pipe with the freed number before the hold (copy)", Put::freedPipe, true, { EXDEV, 0, 0 },
          "the old settings file is a pipe, not a regular file" },
        { "removed after it was looked at, before the hold, made again after", Put::removed, true, {},
          "the old file was removed while it was moved" },
        { "removed once held, made again after (link)", Put::removed, false, {},
          "the old file was removed while it was moved" },
        { "removed once held, made again after (copy)", Put::removed, false, { EXDEV, 0, 0 },
          "the old file was removed while it was moved" },
        { "a pipe once held (link)", Put::freedPipe, false, {}, "the old file was replaced by a pipe while it was moved" },
        { "a link to nothing once held (copy)", Put::freedLink, false, { EXDEV, 0, 0 },
          "the old file was replaced by a symbolic link while it was moved" },
    };
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto stored = someSettings();
    int reused = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        const auto oldPath = oldFile.getFullPathName().toStdString();
        ASSERT_TRUE (files::write (oldFile, stored));
        struct stat put {};
        bool acted = false;
        melvane::SettingsFile holder;
        {
            InjectedMoveFailures injected (c.failures);
            int opens = 0;
            melvane::FolderCalls::setObserverForTesting ([&] (const Seen& seen)
            {
                // The first open of the old name (under the lock, after the
                // looks that decided to take it) holds the old place.
                if (acted || ! isCall (seen, Call::open, "Melvane.settings") || seen.after != ! c.beforeHold || opens++ > 0)
                    return;
                acted = true;
                if (c.put == Put::removed)
                    ::unlink (oldPath.c_str());
                else
                {
                    reused += putWithFreedNumber (oldPath, c.put == Put::freedPipe) ? 1 : 0;
                    ::lstat (oldPath.c_str(), &put);
                }
            });
            holder.moveAndUse (oldOptions, newOptions);
            melvane::FolderCalls::setObserverForTesting ({});
        }
        ASSERT_TRUE (acted);
        const auto& move = holder.getMove();
        EXPECT_EQ (move.outcome, Move::Outcome::notMoved) << move.describe();
        EXPECT_TRUE (move.describe().contains (c.said)) << move.describe();
        struct stat there {};
        EXPECT_NE (::lstat (newFile.getFullPathName().toRawUTF8(), &there), 0) << "nothing at the settings name";
        EXPECT_TRUE (movingLeftovers (newFile).isEmpty());
        EXPECT_EQ (holder.getFile(), oldFile) << "read where it is";
        if (c.put != Put::removed)
        {
            ASSERT_EQ (::lstat (oldPath.c_str(), &there), 0) << "what was put at the old place stays";
            EXPECT_TRUE (there.st_ino == put.st_ino && there.st_mode == put.st_mode);
            continue;
        }
        // Made again: the next look moves it, and its presets are shown.
        ASSERT_TRUE (files::write (oldFile, stored));
        EXPECT_NE (holder.getUserSettings(), nullptr);
        EXPECT_EQ (holder.getMove().outcome, Move::Outcome::moved) << holder.getMove().describe();
        EXPECT_TRUE (bytesOf (newFile) == stored);
        EXPECT_FALSE (oldFile.exists());
    }
    // (Once the move holds the old file, its number is never free.)
    std::cout << "[ freed numbers ] " << reused << " of 3 put before the hold got the freed inode number" << std::endl;
}

// A start that finds nothing at the old place but files a killed move set
// aside (in either folder) never waits for the new folder's lock: it takes
// it only where it is free at once, and leaves them to a later start
// otherwise.
TEST (SettingsFile, AStartWithOnlyFilesSetAsideNeverWaitsForTheLock)
{
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto stored = someSettings();
    for (const bool inOldFolder : { false, true })
    {
        SCOPED_TRACE (inOldFolder ? "set aside in the old folder" : "set aside in the new folder");
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        ASSERT_TRUE (files::write (newFile, stored));
        ASSERT_TRUE (oldFile.getParentDirectory().createDirectory());
        const auto setAside = (inOldFolder ? oldFile : newFile).getSiblingFile ("Melvane.settings.removing-0123456789abcdef");
        ASSERT_TRUE (files::write (setAside, stored));

        melvane::SettingsFileLock other (newFile);
        ASSERT_TRUE (other.lock (1000));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto move = melvane::moveSettingsFile (oldOptions, newOptions, 20000);
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_EQ (move.outcome, Move::Outcome::nothingToMove) << move.describe();
        EXPECT_LT (took, 10000.0) << "the start did not wait for the lock";
        EXPECT_TRUE (setAside.exists()) << "left to a later start";
        other.unlock();

        melvane::moveSettingsFile (oldOptions, newOptions, 20000);
        EXPECT_FALSE (setAside.exists()) << "finished once the lock is free";
        EXPECT_TRUE (bytesOf (newFile) == stored);
    }
}

// The framework never opens the settings file by path: the settings are
// made from what the screen read from its one descriptor. A file swapped
// for a named pipe right after that reading (where the framework's loading
// once opened it again, blocking for good) is met by the next reading,
// which refuses it and says what it is.
TEST (SettingsFileHolder, AFileSwappedForAPipeAfterItWasReadIsNeverOpenedByPath)
{
    testsupport::TemporaryHome home;
    melvane::SettingsFile holder;
    holder.setStorageParameters (melvane::getSettingsOptions (true));
    const auto file = holder.getFile();
    ASSERT_TRUE (files::write (file, someSettings()));
    const auto path = file.getFullPathName().toStdString();
    holder.setAfterScreeningForTesting ([&]
    {
        ASSERT_EQ (::unlink (path.c_str()), 0);
        ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0);
    });

    // On a thread of its own: an open of the pipe would wait for a writer,
    // which this test then becomes (once for each open), so that the test
    // ends either way.
    std::atomic<bool> returned { false };
    juce::PropertiesFile* settings = nullptr;
    std::thread opener ([&]
    {
        settings = holder.getUserSettings();
        returned = true;
    });
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (! returned && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (5);
    const bool returnedInTime = returned;
    while (! returned)
    {
        const int writer = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
        juce::Thread::sleep (5);
    }
    opener.join();
    ASSERT_TRUE (returnedInTime) << "the settings' making opened the pipe";

    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getFile(), file);
    EXPECT_TRUE (settings->getValue ("MicrotuningPresets").contains ("kept")) << "the values read before the swap";

    auto verdict = Verdict::accepted;
    juce::String detail;
    EXPECT_FALSE (melvane::SettingsFileScreen::reload (*settings, &verdict, nullptr, nullptr, &detail));
    EXPECT_EQ (verdict, Verdict::notAFile);
    EXPECT_EQ (melvane::SettingsFileScreen::explain (verdict, detail), "it is a pipe, not a regular file");
    EXPECT_TRUE (settings->getValue ("MicrotuningPresets").contains ("kept")) << "untouched";

    // A holder that finds the pipe there refuses it the same way.
    melvane::SettingsFile another;
    another.setStorageParameters (melvane::getSettingsOptions (true));
    EXPECT_EQ (another.getUserSettings(), nullptr);
    EXPECT_EQ (another.getLastVerdict(), Verdict::notAFile);
    EXPECT_EQ (another.getLastDetail(), "a pipe");
}

//==============================================================================
namespace
{
namespace files = testsupport::settingsfiles;
using melvane::SettingsFileScreen::Verdict;

using files::writtenByTheFramework;

// The values the framework itself loads from the file.
juce::StringPairArray loadedByTheFramework (const juce::MemoryBlock& data)
{
    juce::TemporaryFile temp;
    temp.getFile().replaceWithData (data.getData(), data.getSize());
    auto options = melvane::getSettingsOptions (true);
    options.doNotSave = true;
    juce::PropertiesFile settings (temp.getFile(), options);
    return settings.getAllProperties();
}

// A user's settings at the limits: a thousand presets and more keys than
// the plug-in writes.
files::Pairs generousSettings()
{
    juce::String presets = "<MicrotuningPresets>";
    for (int i = 0; i < 1000; ++i)
    {
        presets << "<Preset Name=\"preset number " << i << "\"";
        for (int d = 0; d < 12; ++d)
            presets << " Tuning" << d << "=\"" << juce::String (-49.5 + d * 8.25) << "\"";
        presets << "/>";
    }
    presets << "</MicrotuningPresets>";
    files::Pairs pairs { { "MicrotuningPresets", presets } };
    for (int i = 1; i < melvane::SettingsFileScreen::maximumKeys; ++i)
        pairs.emplace_back ("key" + juce::String (i), "value " + juce::String (i));
    return pairs;
}
} // namespace

TEST (SettingsFileScreen, ReadsWhatTheFrameworkWritesAsTheFrameworkReadsIt)
{
    const files::Pairs pairs { { "MicrotuningPresets", "<MicrotuningPresets><Preset Name=\"a &amp; b\" Tuning0=\"1.5\"/></MicrotuningPresets>" },
                               { "KeyMapping", "<KEYMAPPINGS basedOnDefaults=\"1\"/>" },
                               { "plain", "text with \"quotes\", <angles> and \xc3\xa9" },
                               { "empty", "" } };
    const auto generous = generousSettings();

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    const std::vector<Case> cases {
        { "compressed binary", writtenByTheFramework (juce::PropertiesFile::storeAsCompressedBinary, pairs) },
        { "binary", writtenByTheFramework (juce::PropertiesFile::storeAsBinary, pairs) },
        { "XML", writtenByTheFramework (juce::PropertiesFile::storeAsXML, pairs) },
        { "a thousand presets and keys, compressed", writtenByTheFramework (juce::PropertiesFile::storeAsCompressedBinary, generous) },
        { "a thousand presets and keys, XML", writtenByTheFramework (juce::PropertiesFile::storeAsXML, generous) },
        { "count beyond the pairs", files::binary (files::content (pairs), true) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto contents = melvane::SettingsFileScreen::readData (c.data.getData(), c.data.getSize());
        ASSERT_EQ (contents.verdict, Verdict::accepted);
        const auto expected = loadedByTheFramework (c.data);
        EXPECT_GE (expected.size(), (int) juce::jmin (pairs.size(), (size_t) 3));
        EXPECT_EQ (contents.values.getAllKeys(), expected.getAllKeys());
        EXPECT_EQ (contents.values.getAllValues(), expected.getAllValues());
    }
}

TEST (SettingsFileScreen, RefusesWhatWouldStallOrCrashTheFrameworkBeforeReadingIt)
{
    using Screen = melvane::SettingsFileScreen::Verdict;
    const auto hugeAttribute = "<PROPERTIES><VALUE name=\"a\" val=\""
                               + std::string ((size_t) melvane::SettingsFileScreen::maximumFileBytes, 'y') + "\"/></PROPERTIES>";
    std::string manyXmlKeys = "<PROPERTIES>";
    for (int i = 0; i < 50000; ++i)
        manyXmlKeys += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"1\"/>";
    manyXmlKeys += "</PROPERTIES>";
    // Few keys, but more elements than any value the plug-in stores holds.
    const auto manyXmlElements = "<PROPERTIES><VALUE name=\"MicrotuningPresets\"><MicrotuningPresets>"
                                 + juce::String::repeatedString ("<a/>", melvane::SettingsFileScreen::maximumXmlElements).toStdString()
                                 + "</MicrotuningPresets></VALUE></PROPERTIES>";

    const auto text = [] (const std::string& s) { return juce::MemoryBlock (s.data(), s.size()); };

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        Screen verdict;
    };
    const std::vector<Case> cases {
        { "recursive entity", text (files::recursiveEntity), Screen::unsafeXml },
        { "40,000 nested elements", text (files::deeplyNested (40000)), Screen::unsafeXml },
        { "document type alone", text ("<!DOCTYPE PROPERTIES><PROPERTIES/>"), Screen::unsafeXml },
        { "undeclared entity", text ("<PROPERTIES><VALUE name=\"a\" val=\"&b;\"/></PROPERTIES>"), Screen::unsafeXml },
        { "1 MB expanding to 1 GB", files::compressedHugeValue ("MicrotuningPresets", 1024), Screen::expandsTooFar },
        { "a 50 MB value", files::compressedHugeValue ("MicrotuningPresets", 50), Screen::expandsTooFar },
        { "a 5 MB value, uncompressed", files::binary (files::content ({ { "a", std::string ((size_t) 5 << 20, 'z') } }), false), Screen::tooLarge },
        { "50,000 keys", files::manyKeys (50000), Screen::tooManyKeys },
        { "50,000 keys in XML", text (manyXmlKeys), Screen::tooManyKeys },
        { "a value of too many elements in XML", text (manyXmlElements), Screen::unsafeXml },
        { "one key too many", files::manyKeys (melvane::SettingsFileScreen::maximumKeys + 1), Screen::tooManyKeys },
        { "a file larger than the limit", text (hugeAttribute), Screen::tooLarge },
        { "not a settings file", text ("damaged"), Screen::unreadable },
        { "another document", text ("<OTHER/>"), Screen::unreadable },
        { "cut short", text ("<PROPERTIES><VALUE name=\"a\""), Screen::unreadable },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto contents = melvane::SettingsFileScreen::readData (c.data.getData(), c.data.getSize());
        EXPECT_EQ (contents.verdict, c.verdict) << melvane::SettingsFileScreen::describe (contents.verdict);
        EXPECT_FALSE (contents.isReadable());
        EXPECT_EQ (contents.values.size(), 0);
        // Not a timing test: what the framework takes minutes for fails here
        // at once, and a generous bound only catches a reader gone unbounded.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 20000.0);
    }

    EXPECT_EQ (melvane::SettingsFileScreen::readData ("", 0).verdict, Screen::accepted) << "an empty file holds nothing";
}

TEST (SettingsFileScreen, ScreensTheFileAtItsPlace)
{
    testsupport::TemporaryHome home;
    const auto file = melvane::getSettingsOptions (true).getDefaultFile();
    using melvane::SettingsFileScreen::read;

    EXPECT_EQ (read (file).verdict, Verdict::missing);
    EXPECT_TRUE (read (file).isReadable());

    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (read (file).verdict, Verdict::notAFile);
    ASSERT_TRUE (file.deleteRecursively());

    // A pipe would block the framework's reader for good.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (read (file).verdict, Verdict::notAFile);
    ASSERT_TRUE (file.deleteFile());

    ASSERT_TRUE (files::write (file, files::manyKeys (3)));
    const auto contents = read (file);
    EXPECT_EQ (contents.verdict, Verdict::accepted);
    EXPECT_EQ (contents.values["key2"], "1");
}

TEST (SettingsFileScreen, ReloadReplacesTheValuesOnlyFromAReadableFile)
{
    juce::TemporaryFile temp;
    auto options = melvane::getSettingsOptions (true);
    juce::PropertiesFile settings (temp.getFile(), options);
    settings.setValue ("kept", "1");
    ASSERT_TRUE (files::write (temp.getFile(), files::binary (files::content ({ { "fresh", "2" } }), true)));

    juce::ChangeBroadcaster* changed = nullptr;
    struct Listener : juce::ChangeListener
    {
        juce::ChangeBroadcaster*& source;
        explicit Listener (juce::ChangeBroadcaster*& s) : source (s) {}
        void changeListenerCallback (juce::ChangeBroadcaster* b) override { source = b; }
    } listener (changed);
    settings.addChangeListener (&listener);

    EXPECT_TRUE (melvane::SettingsFileScreen::reload (settings));
    EXPECT_EQ (settings.getValue ("fresh"), "2");
    EXPECT_FALSE (settings.containsKey ("kept")) << "the file as it is now, not merged with what was read before";
    EXPECT_FALSE (settings.needsToBeSaved());

    ASSERT_TRUE (files::write (temp.getFile(), std::string (files::recursiveEntity)));
    EXPECT_FALSE (melvane::SettingsFileScreen::reload (settings));
    EXPECT_EQ (settings.getValue ("fresh"), "2") << "untouched";
    EXPECT_EQ (temp.getFile().loadFileAsString(), files::recursiveEntity);

    ASSERT_TRUE (temp.getFile().deleteFile());
    EXPECT_TRUE (melvane::SettingsFileScreen::reload (settings));
    EXPECT_EQ (settings.getAllProperties().size(), 0);

    // A change message would have been posted before this marker.
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    ASSERT_TRUE (testsupport::pumpUntil ([delivered] { return *delivered; }, 10000));
    settings.removeChangeListener (&listener);
    EXPECT_EQ (changed, nullptr) << "reloading is no change of the settings";
}

TEST (SettingsFileHolder, OpensOnlyAFileThatPassesAndLooksAgainUntilItDoes)
{
    testsupport::TemporaryHome home;
    melvane::SettingsFile holder;
    EXPECT_EQ (holder.getUserSettings(), nullptr) << "no options, nothing opened";

    holder.setStorageParameters (melvane::getSettingsOptions (true));
    const auto file = holder.getFile();
    EXPECT_EQ (file, melvane::getSettingsOptions (true).getDefaultFile());

    ASSERT_TRUE (files::write (file, std::string (files::recursiveEntity)));
    EXPECT_EQ (holder.getUserSettings(), nullptr);
    EXPECT_EQ (file.loadFileAsString(), files::recursiveEntity) << "neither read nor written";

    ASSERT_TRUE (files::write (file, files::binary (files::content ({ { "a", "1" } }), true)));
    auto* settings = holder.getUserSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getValue ("a"), "1");
    EXPECT_EQ (settings->getFile(), file);
    EXPECT_EQ (holder.getUserSettings(), settings) << "opened once";

    // No settings common to all users are opened (nor read) beside it.
    EXPECT_EQ (settings->getFallbackPropertySet(), nullptr);
}

//==============================================================================
TEST (SettingsFileLock, ExcludesEveryOtherHolderAndGivesUpAtItsLimit)
{
    testsupport::TemporaryHome home;
    const auto settingsFile = home.folder.getChildFile ("not/yet/made/Melvane.settings");
    melvane::SettingsFileLock first (settingsFile);
    melvane::SettingsFileLock second (settingsFile);

    ASSERT_TRUE (first.lock (0)) << "the folder and the lock file are made";
    EXPECT_TRUE (melvane::SettingsFileLock::getLockFile (settingsFile).existsAsFile());
    EXPECT_EQ (melvane::SettingsFileLock::getLockFile (settingsFile).getFileName(), "Melvane.settings.lock");
    EXPECT_TRUE (first.lock (0)) << "held already";

    // Two holders in one process exclude each other as two processes do.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (second.lock (300));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (waited, 290.0) << "tried for the whole time";
    EXPECT_LT (waited, 20000.0) << "and then gave up";
    EXPECT_FALSE (second.isLocked());

    // A holder that lets go while another waits hands the lock over.
    std::thread releaser ([&first] { juce::Thread::sleep (50); first.unlock(); });
    EXPECT_TRUE (second.lock (10000));
    releaser.join();
    EXPECT_FALSE (first.isLocked());
    EXPECT_FALSE (first.lock (0));
    second.unlock();
    EXPECT_TRUE (first.lock (0));

    // Ending the holder ends the lock.
    {
        melvane::SettingsFileLock scoped (settingsFile);
        first.unlock();
        ASSERT_TRUE (scoped.lock (0));
        EXPECT_FALSE (first.lock (0));
    }
    EXPECT_TRUE (first.lock (0));

    // A lock file that cannot be made: no lock.
    const auto blocked = home.folder.getChildFile ("file");
    ASSERT_TRUE (blocked.replaceWithText ("a file where a folder should be"));
    EXPECT_FALSE (melvane::SettingsFileLock (blocked.getChildFile ("Melvane.settings")).lock (0));
}

// A file with an access list (a named user may write it) that the move
// copies keeps its list: the copy's mode alone would give the owning group
// the list's mask and shut the named user out.
TEST (SettingsFile, ACopiedFileKeepsItsAccessList)
{
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    testsupport::TemporaryHome home;
    const auto oldFile = oldOptions.getDefaultFile();
    const auto newFile = newOptions.getDefaultFile();
    const auto stored = someSettings();
    ASSERT_TRUE (files::write (oldFile, stored));
    ASSERT_EQ (::chmod (oldFile.getFullPathName().toRawUTF8(), 0640), 0);
    constexpr unsigned int none = 0xffffffff;
    const auto list = files::accessListOf ({ { 0x01, 6, none }, { 0x02, 6, 65534 }, { 0x04, 4, none }, { 0x10, 6, none },
                                             { 0x20, 0, none } });
    if (::setxattr (oldFile.getFullPathName().toRawUTF8(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "no access lists here: " << std::strerror (errno);

    InjectedMoveFailures injected ({ 0, EPERM, 0 }); // no hard links: copied
    const auto move = melvane::moveSettingsFile (oldOptions, newOptions);
    EXPECT_EQ (move.outcome, Move::Outcome::copied) << move.describe();
    EXPECT_TRUE (bytesOf (newFile) == stored);
    EXPECT_TRUE (files::accessListOfFile (newFile) == list);
}

// What a killed move set aside is finished by the next start wherever it
// is: the old symbolic link of a dotfile manager, set aside once its new
// link was made and the host killed at any call before it was removed,
// goes (the settings name leads to the same file); a file set aside in a
// new folder that is reached through a symbolic link goes too. A link set
// aside that leads elsewhere stays.
TEST (SettingsFile, AStartFinishesWhatAKilledMoveSetAsideWhereverItIs)
{
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto stored = someSettings();
    const auto setAsideIn = [] (const juce::File& folder)
    { return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "Melvane.settings.removing-*"); };

    int leftBehind = 0; // kills that left the old link set aside
    for (int kill = 0; kill < 6; ++kill)
    {
        SCOPED_TRACE ("a link's move killed at call " + juce::String (kill) + " after it was set aside");
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        const auto dotfile = home.folder.getChildFile ("dotfiles/Melvane.settings");
        ASSERT_TRUE (files::write (dotfile, stored));
        ASSERT_TRUE (oldFile.getParentDirectory().createDirectory());
        ASSERT_EQ (::symlink ("../dotfiles/Melvane.settings", oldFile.getFullPathName().toRawUTF8()), 0);
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            int after = -1;
            melvane::FolderCalls::setObserverForTesting ([&] (const Seen& seen)
            {
                if (after < 0 && seen.after && isCall (seen, Call::rename, "Melvane.settings", "Melvane.settings.removing-"))
                    after = 0;
                else if (after >= 0 && after++ == kill)
                    ::_exit (0);
            });
            melvane::moveSettingsFile (oldOptions, newOptions);
            ::_exit (1);
        }
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            break; // the move ended before this call
        leftBehind += setAsideIn (oldFile.getParentDirectory()).isEmpty() ? 0 : 1;

        melvane::moveSettingsFile (oldOptions, newOptions);
        EXPECT_TRUE (setAsideIn (oldFile.getParentDirectory()).isEmpty()) << "the link set aside goes";
        EXPECT_FALSE (oldFile.isSymbolicLink());
        EXPECT_TRUE (newFile.isSymbolicLink() && bytesOf (newFile) == stored);
        EXPECT_TRUE (bytesOf (dotfile) == stored) << "the file it leads to stays";
    }
    EXPECT_GE (leftBehind, 3) << "killed before the old link was removed";

    {
        SCOPED_TRACE ("a link set aside that leads elsewhere");
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        const auto elsewhere = home.folder.getChildFile ("elsewhere.settings");
        ASSERT_TRUE (files::write (newFile, stored) && files::write (elsewhere, stored));
        ASSERT_TRUE (oldFile.getParentDirectory().createDirectory());
        const auto link = oldFile.getSiblingFile ("Melvane.settings.removing-0123456789abcdef");
        ASSERT_TRUE (elsewhere.createSymbolicLink (link, false));
        melvane::moveSettingsFile (oldOptions, newOptions);
        EXPECT_TRUE (link.isSymbolicLink()) << "not the plug-in's to judge: it stays";
    }

    {
        SCOPED_TRACE ("a file set aside in a new folder reached through a link");
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        const auto real = home.folder.getChildFile ("synced/Melvane");
        ASSERT_TRUE (real.createDirectory() && oldFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (real.createSymbolicLink (newFile.getParentDirectory(), false));
        ASSERT_TRUE (files::write (newFile, stored));
        const auto setAside = real.getChildFile ("Melvane.settings.removing-0123456789abcdef");
        ASSERT_TRUE (files::write (setAside, stored));
        const auto move = melvane::moveSettingsFile (oldOptions, newOptions);
        EXPECT_EQ (move.outcome, Move::Outcome::nothingToMove) << move.describe();
        EXPECT_FALSE (setAside.exists()) << "finished through the link";
        EXPECT_TRUE (bytesOf (newFile) == stored);
    }
}

// A host run as a user leaves another user's file at the old place where
// it is (root's, put in the user's old folder): it is not the host's to
// move, and the move says whose it is. Run as nobody in a process of its
// own (the tests run as root, where a host moves the user's file).
TEST (SettingsFile, AHostRunAsAUserLeavesAnotherUsersOldFileWhereItIs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's file and become nobody (CI runs this as root)";
    constexpr uid_t nobody = 65534;
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    testsupport::TemporaryHome home;
    const auto oldFile = oldOptions.getDefaultFile();
    const auto newFile = newOptions.getDefaultFile();
    const auto stored = someSettings();
    ASSERT_TRUE (files::write (oldFile, stored));
    ASSERT_EQ (::chmod (oldFile.getFullPathName().toRawUTF8(), 0644), 0); // root's, readable
    for (const auto& f : { home.folder, oldFile.getParentDirectory() })
        ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    for (auto f = home.folder.getParentDirectory(); f != juce::File ("/") && f != juce::File(); f = f.getParentDirectory())
        if (::access (f.getFullPathName().toRawUTF8(), X_OK) != 0)
            GTEST_SKIP() << f.getFullPathName() << " cannot be searched";

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        if (::setgroups (0, nullptr) != 0 || ::setgid (nobody) != 0 || ::setuid (nobody) != 0)
            ::_exit (3);
        const auto move = melvane::moveSettingsFile (oldOptions, newOptions);
        ::_exit (move.outcome == Move::Outcome::notMoved && move.describe() == "the old settings file is another user's file"
                     ? 0
                     : 1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) != 3) << "could not become nobody";
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "not moved, and said whose it is";
    EXPECT_TRUE (bytesOf (oldFile) == stored) << "left where it is";
    EXPECT_FALSE (newFile.exists());
}

namespace
{
// Sets or clears an attribute of the file system's own (FS_APPEND_FL,
// FS_IMMUTABLE_FL) on a file or folder; false where the file system or the
// user cannot (needs root, and ext4 or the like).
bool setAttribute (const juce::File& f, int attribute, bool on)
{
    const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        flags = on ? (flags | attribute) : (flags & ~attribute);
        done = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close (fd);
    return done;
}

// What a folder holds: each name with the number, kind and size of what is
// there (not followed), sorted.
std::vector<std::string> listingOf (const juce::File& folder)
{
    std::vector<std::string> listed;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
    {
        struct stat st {};
        if (::lstat (f.getFullPathName().toRawUTF8(), &st) == 0)
            listed.push_back (f.getFileName().toStdString() + " " + std::to_string (st.st_ino) + " "
                              + std::to_string (st.st_mode) + " " + std::to_string (st.st_size));
    }
    std::sort (listed.begin(), listed.end());
    return listed;
}
} // namespace

// A new folder marked append-only or immutable (chattr +a, +i) is no place
// to move the settings file to: whatever was moved there could never be
// replaced by a save, nor a copy or an extra name removed again. Whether it
// holds its lock file or not, whether the file would be linked or copied
// (no link across file systems, no /proc to link through), nothing is made
// in it, at the start nor at the later looks; the old file is read where it
// is, and the move says why. A settings file already there is used. Once
// the attribute is gone, the next look moves the file.
TEST (SettingsFile, NothingIsMovedIntoAnAppendOnlyOrImmutableNewFolder)
{
    // How the folder's attributes may be asked for.
    enum class Asked
    {
        asItIs,
        folderUnreadable, // a folder this user may not read (0300): held for its path only, which the ioctl refuses
        ioctlRefused,     // a sandbox's filter refusing the attributes' ioctl
        neither           // ... and statx too: whether it is so marked cannot be known
    };
    struct Case
    {
        const char* what;
        int attribute;
        bool lockFile;      // the new folder holds its lock file already
        int link;           // the move's links fail so (0: they are made)
        bool proc;          // /proc is there to link or reopen the file held through
        bool settingsThere; // a settings file is at the new place already
        Asked asked = Asked::asItIs;
    };
    const Case cases[] = {
        { "append-only, a folder that cannot be read, without its lock file", FS_APPEND_FL, false, 0, true, false,
          Asked::folderUnreadable },
        { "append-only, a folder that cannot be read, with its lock file", FS_APPEND_FL, true, 0, true, false,
          Asked::folderUnreadable },
        { "immutable, a folder that cannot be read, with its lock file, where no link can be made", FS_IMMUTABLE_FL, true,
          EPERM, true, false, Asked::folderUnreadable },
        { "append-only, the attributes' ioctl refused", FS_APPEND_FL, true, 0, true, false, Asked::ioctlRefused },
        { "append-only, the attributes' ioctl refused, without its lock file", FS_APPEND_FL, false, 0, true, false,
          Asked::ioctlRefused },
        // (Not marked at all: not known, which is enough.)
        { "neither way of asking answers, without its lock file", 0, false, 0, true, false, Asked::neither },
        { "neither way of asking answers, with its lock file", 0, true, 0, true, false, Asked::neither },
        { "neither way of asking answers, a settings file there already", 0, false, 0, true, true, Asked::neither },
        { "append-only, without its lock file", FS_APPEND_FL, false, 0, true, false },
        { "append-only, with its lock file", FS_APPEND_FL, true, 0, true, false },
        { "append-only, where no link can be made", FS_APPEND_FL, false, EPERM, true, false },
        { "append-only, with its lock file, where no link can be made", FS_APPEND_FL, true, EPERM, true, false },
        { "append-only, without /proc", FS_APPEND_FL, false, 0, false, false },
        { "immutable, without its lock file", FS_IMMUTABLE_FL, false, 0, true, false },
        { "immutable, with its lock file, where no link can be made", FS_IMMUTABLE_FL, true, EPERM, true, false },
        { "append-only, a settings file there already", FS_APPEND_FL, false, 0, true, true },
    };
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto stored = someSettings();
    const auto theirs = files::binary (files::content ({ { "theirs", "1" } }), true);
    juce::StringArray notArranged;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        const auto newFolder = newFile.getParentDirectory();
        const auto emptyProc = home.folder.getChildFile ("no-proc");
        ASSERT_TRUE (files::write (oldFile, stored) && newFolder.createDirectory() && emptyProc.createDirectory());
        if (c.lockFile)
            ASSERT_TRUE (melvane::SettingsFileLock::getLockFile (newFile).create().wasOk());
        if (c.settingsThere)
            ASSERT_TRUE (files::write (newFile, theirs));
        if (! setAttribute (newFolder, c.attribute, true))
        {
            notArranged.add (c.what);
            continue;
        }
        const auto before = listingOf (newFolder);

        melvane::SettingsFile holder;
        const auto ask = [&] (bool asked)
        {
            const bool refused = asked && (c.asked == Asked::ioctlRefused || c.asked == Asked::neither);
            melvane::FolderCalls::failForTesting (melvane::FolderCalls::Call::flags, refused ? EPERM : 0);
            melvane::FolderCalls::failForTesting (melvane::FolderCalls::Call::attributes,
                                                  asked && c.asked == Asked::neither ? EPERM : 0);
            melvane::SettingsFileLock::injectFolderReadFailureForTesting (
                newFolder, asked && c.asked == Asked::folderUnreadable ? EACCES : 0);
            melvane::FolderCalls::refuseListingForTesting (newFolder.getFullPathName().toStdString(),
                                                           asked && c.asked == Asked::folderUnreadable ? EACCES : 0);
        };
        {
            const InjectedMoveFailures failures ({ 0, c.link, 0 });
            if (! c.proc)
                melvane::FolderCalls::setProcFolderForTesting (emptyProc.getFullPathName().toStdString());
            ask (true);
            holder.moveAndUse (oldOptions, newOptions);
            for (int look = 0; look < 3; ++look) // each reading looks again at a move left undone
                holder.getUserSettings();
            ask (false);
            melvane::FolderCalls::setProcFolderForTesting ({});
        }
        const auto after = listingOf (newFolder);
        const auto move = holder.getMove();
        ask (true);
        const auto* settings = holder.getUserSettings();
        ask (false);
        const bool cleared = setAttribute (newFolder, c.attribute, false); // always, before anything may fail
        ASSERT_TRUE (cleared);

        EXPECT_EQ (after, before) << "the new folder holds exactly what it held";
        EXPECT_TRUE (bytesOf (oldFile) == stored) << "the old file stays";
        if (c.settingsThere)
        {
            EXPECT_EQ (move.outcome, Move::Outcome::nothingToMove) << move.describe();
            EXPECT_EQ (holder.getFile(), newFile) << "the settings file there is used";
            continue;
        }
        EXPECT_EQ (move.outcome, Move::Outcome::notMoved);
        if (c.asked == Asked::neither)
            EXPECT_EQ (move.describe(), "the new folder's attributes (append-only, immutable) cannot be read, so nothing is "
                                        "moved into it (Operation not permitted)");
        else
            EXPECT_EQ (move.describe(), "the new folder is marked " + juce::String (c.attribute == FS_APPEND_FL ? "append-only" : "immutable")
                                            + " (a folder attribute that forbids replacing or removing anything in it), so "
                                              "nothing is moved into it");
        EXPECT_EQ (holder.getFile(), oldFile) << "read where it is";
        EXPECT_NE (settings, nullptr) << "and read there";

        // The attribute gone: the next look moves it.
        holder.getUserSettings();
        EXPECT_EQ (holder.getMove().outcome, Move::Outcome::moved) << holder.getMove().describe();
        EXPECT_TRUE (bytesOf (newFile) == stored);
        EXPECT_EQ (holder.getFile(), newFile);
    }
    if (! notArranged.isEmpty())
        GTEST_SKIP() << "cannot set " << notArranged.joinIntoString ("; ")
                     << " here (needs root, and a file system with the attributes, such as ext4)";
}

// A dotfile manager's symbolic link moved as a link, the host killed at any
// call after the new link was made and before the old one was set aside:
// the old link is still at the old place, and the next start removes it
// (both lead to the same file), which it does only while it is that link.
// An old link that leads to another file stays; so does one that a dotfile
// manager (or the user) puts at the old place again once the move is done,
// leading to the same file: it is not the plug-in's, at any start.
TEST (SettingsFile, AStartRemovesTheOldLinkAMoveKilledBeforeSettingItAsideLeft)
{
    const auto oldOptions = melvane::getSettingsOptions (false);
    const auto newOptions = melvane::getSettingsOptions (true);
    const auto stored = someSettings();
    int leftAtOldName = 0; // kills that left the old link where it was
    for (int kill = 0;; ++kill)
    {
        SCOPED_TRACE ("a link's move killed at call " + juce::String (kill) + " after the new link was made");
        ASSERT_LT (kill, 200) << "the old link is set aside at last";
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        const auto dotfile = home.folder.getChildFile ("dotfiles/Melvane.settings");
        ASSERT_TRUE (files::write (dotfile, stored));
        ASSERT_TRUE (oldFile.getParentDirectory().createDirectory());
        ASSERT_EQ (::symlink ("../dotfiles/Melvane.settings", oldFile.getFullPathName().toRawUTF8()), 0);
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            int after = -1;
            melvane::FolderCalls::setObserverForTesting ([&] (const Seen& seen)
            {
                if (after >= 0 && ! seen.after && isCall (seen, Call::rename, "Melvane.settings", "Melvane.settings.removing-"))
                    ::_exit (2); // past the setting aside
                if (after < 0 && seen.after && seen.call == Call::symlink)
                    after = 0;
                else if (after >= 0 && after++ == kill)
                    ::_exit (0);
            });
            melvane::moveSettingsFile (oldOptions, newOptions);
            ::_exit (1);
        }
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) != 1) << "the move ended before the old link was set aside";
        if (WEXITSTATUS (status) == 2)
            break;
        ASSERT_TRUE (newFile.isSymbolicLink());
        leftAtOldName += oldFile.isSymbolicLink() ? 1 : 0;

        const auto move = melvane::moveSettingsFile (oldOptions, newOptions);
        EXPECT_EQ (move.outcome, Move::Outcome::nothingToMove) << move.describe();
        struct stat info {};
        EXPECT_NE (::lstat (oldFile.getFullPathName().toRawUTF8(), &info), 0) << "the old link goes";
        EXPECT_TRUE (oldFile.getParentDirectory()
                         .findChildFiles (juce::File::findFilesAndDirectories, false, "Melvane.settings.removing-*")
                         .isEmpty());
        EXPECT_TRUE (newFile.isSymbolicLink() && bytesOf (newFile) == stored);
        EXPECT_TRUE (bytesOf (dotfile) == stored) << "the file it leads to stays";
    }
    EXPECT_GE (leftAtOldName, 3) << "killed between the new link and the setting aside";

    {
        SCOPED_TRACE ("an old link that leads to another file");
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        const auto dotfile = home.folder.getChildFile ("dotfiles/Melvane.settings");
        const auto elsewhere = home.folder.getChildFile ("elsewhere.settings");
        ASSERT_TRUE (files::write (dotfile, stored) && files::write (elsewhere, stored));
        ASSERT_TRUE (oldFile.getParentDirectory().createDirectory() && newFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (dotfile.createSymbolicLink (newFile, false) && elsewhere.createSymbolicLink (oldFile, false));
        melvane::moveSettingsFile (oldOptions, newOptions);
        EXPECT_TRUE (oldFile.isSymbolicLink()) << "not the same file: it stays";
    }

    {
        SCOPED_TRACE ("a link to the same file put at the old place again after the move");
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        const auto dotfile = home.folder.getChildFile ("dotfiles/Melvane.settings");
        const auto* oldPath = oldFile.getFullPathName().toRawUTF8();
        ASSERT_TRUE (files::write (dotfile, stored));
        ASSERT_TRUE (oldFile.getParentDirectory().createDirectory());
        ASSERT_EQ (::symlink ("../dotfiles/Melvane.settings", oldPath), 0);
        ASSERT_EQ (melvane::moveSettingsFile (oldOptions, newOptions).outcome, Move::Outcome::moved);
        ASSERT_TRUE (newFile.isSymbolicLink() && ! oldFile.isSymbolicLink());
        // Made after the move's link (its change time later: made again
        // until the clock shows it, a few seconds at most).
        struct stat moved {}, again {};
        ASSERT_EQ (::lstat (newFile.getFullPathName().toRawUTF8(), &moved), 0);
        const auto until = juce::Time::getMillisecondCounterHiRes() + 5000;
        do
        {
            ::unlink (oldPath);
            ASSERT_EQ (::symlink ("../dotfiles/Melvane.settings", oldPath), 0);
            ASSERT_EQ (::lstat (oldPath, &again), 0);
        } while (again.st_ctim.tv_sec == moved.st_ctim.tv_sec && again.st_ctim.tv_nsec == moved.st_ctim.tv_nsec
                 && juce::Time::getMillisecondCounterHiRes() < until);
        for (int start = 0; start < 3; ++start)
        {
            const auto move = melvane::moveSettingsFile (oldOptions, newOptions);
            EXPECT_EQ (move.outcome, Move::Outcome::nothingToMove) << move.describe();
            struct stat now {};
            EXPECT_TRUE (::lstat (oldPath, &now) == 0 && now.st_ino == again.st_ino) << "the link put back stays, start " << start;
        }
        EXPECT_TRUE (newFile.isSymbolicLink() && bytesOf (newFile) == stored);
        EXPECT_TRUE (bytesOf (oldFile) == stored);
    }
}
