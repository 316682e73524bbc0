// The lock under which a settings file is reloaded, changed and written
// back. Several processes share the per-user settings file (two hosts, a
// host and its plug-in scanner), and several plug-in instances may run in
// one process: each instance's change must start from the file as the last
// writer left it, or one of two savers silently drops the other's change.
//
// The lock is two advisory exclusive locks (flock), taken in this order:
//
//  1. On the settings folder itself, through a descriptor held open while
//     the lock is. Nothing done to the files in it undoes a lock on it: two
//     holders of it never overlap, whatever happens to the lock file
//     meanwhile (a user tidying the folder, a sync or clean-up tool
//     removing it). The folder itself can be moved or removed and another
//     put at its place, which the next taker then locks: so every step of
//     a write goes through this descriptor (getFolderDescriptor), never
//     through the path, and the writer asks confirmHold before it
//     replaces the file and before it says it is done.
//  2. On a small file in that folder ("<name>.lock", created when missing,
//     never removed, empty). Earlier versions of the plug-in take only this
//     one, and it is what is left where the folder cannot be locked: a
//     folder that cannot be read (then held open for its path alone, which
//     takes no lock), or a file system that locks no folders (network file
//     systems). A flock locks the open file, not its name: once the lock
//     file is removed or replaced, the next taker makes and locks a new
//     one. So after taking it, the path is checked to name the file locked
//     (same device and inode; the removed file cannot hand its inode on
//     while it is held open), and when it does not, it is opened and
//     locked again; the writer checks it again around the replacing, and
//     a holder of the folder lock then takes a new one too (the folder
//     lock alone does not keep out a taker of the lock file alone).
//     The lock file also takes an exclusive open-file-description record
//     lock beside its flock (where the file system takes one): flock and
//     record locks do not see each other, so another program's POSIX
//     record lock (fcntl, lockf) or open-file-description lock on it,
//     shared or exclusive, is waited for as any other holder, and other
//     hosts of this version see each other through either kind. (Where
//     the system refuses the record lock, or the query about one, the
//     flock alone holds: FolderCalls::recordLock.)
//
// The folder comes first because it is the lock that nothing can undo: the
// lock file is then made, opened and checked by one holder at a time, and
// it only has to keep out those that take no folder lock. Every taker goes
// in the same order, so two of them never each hold one lock and wait for
// the other's. unlock() lets go of both. All settings files of one folder
// share its lock: one thread never takes two of them at once.
//
// Both locks belong to the open file, not to the process, so two objects in
// one process exclude each other as two processes do; the system drops them
// when their holder ends, even by a crash. Taking them never blocks: they
// are tried again at short intervals until the time limit (one limit for
// both) passes, and a lock that cannot be had by then is reported as such
// (the caller gives up). A lock file that cannot be made or used (a folder
// that cannot be written, a directory, link or socket at its place, a
// status that cannot be read), and a settings folder that cannot be made
// or read (a symbolic link to nothing or in a loop, a file at its place or
// above it; FileStatus::makeFolder), is reported at once, with what is
// wrong: waiting would not mend it. Only "no such file" reads as a missing file:
// any other failure to read a status is such a failure, with its reason.
//
// A lock file or settings folder made by a privileged process (a host run
// as root with the user's home folder) is given to the owner of the folder
// it is in, so that the user's own processes can still open and lock it.
// Only what this lock made itself (created exclusively) is given away: a
// lock file found there may be a hard link to a file elsewhere. A lock
// file with more than one name (a hard link), or owned by anyone but this
// user or the folder's owner, is refused with that reason and never
// written, given away or changed. A lock file is made as the folder's
// owner already (FileStatus::makeAsOwnerOf), so that a host killed before
// it gave it away leaves the user a lock file of its own. A folder marked
// append-only or immutable (chattr +a, +i) that has no lock file yet is
// refused as such (folderProtected) before anything is made in it: a lock
// file made there could never be removed. The attribute is read where the
// folder is held for its path only too (FileStatus::protectionOf); where it
// cannot be read at all, nothing is made either (attributesUnknown). Opening the lock file is tried again
// when it is removed or made by another process in between.
//
// The settings file itself cannot carry the lock: the framework replaces it
// by renaming a new file over it.
//
// Threads: one object per thread; any thread. lock() sleeps while it waits.
// The injected failure is read under a lock.
#pragma once

#include "model/settings/FileStatus.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace vantrel::melvane
{
class SettingsFileLock
{
public:
    // A reload-change-write takes milliseconds: a holder that keeps the
    // lock for seconds is stuck, and the user is better told at once.
    static constexpr int defaultTimeoutMs = 3000;

    // The one wait of a change (defaultTimeoutMs; tests shorten it).
    static int getChangeWaitMs() noexcept;
    static void setChangeWaitForTesting (int milliseconds) noexcept;

    explicit SettingsFileLock (const juce::File& settingsFile);
    ~SettingsFileLock();

    // Why the last lock() failed.
    enum class Failure
    {
        none,
        busy,              // someone else held it for the whole time
        folderUnusable,    // the folder cannot be made, opened or its status read (getFolderFailure says why)
        folderNotWritable, // the folder cannot be written: no lock file can be created
        notAFile,          // a directory, link, socket, pipe or device is at the lock file's place
        cannotOpen,        // the lock file is there but cannot be opened, or cannot be created,
                           // or its status (or its folder's) cannot be read
        notSupported,      // the file system takes no such lock
        linked,            // the lock file has another name too (a hard link): nothing is done to it
        foreignOwner,      // the lock file belongs to another user than this one or the folder's owner
        folderProtected,   // no lock file yet, and the folder is marked append-only or immutable (chattr +a, +i):
                           // nothing is made in it (getFailureKind says which)
        attributesUnknown  // no lock file yet, and whether the folder is so marked cannot be read (a sandbox
                           // refusing both ways of asking): nothing is made in it (getFailureError says why)
    };

    // Takes the lock within the time limit; true when held (also when it
    // was already held by this object). False when someone else holds it
    // for the whole time, and at once when the lock file cannot be made,
    // opened or locked at all (getFailure says which).
    bool lock (int timeoutMs = defaultTimeoutMs);
    // The end of the time limit the last lock() was given (on
    // juce::Time::getMillisecondCounterHiRes): every later wait of the same
    // change (the version read, locked by the writer) ends there too, so
    // that one change waits once.
    double getDeadline() const noexcept { return deadline; }
    void unlock();
    bool isLocked() const noexcept { return locked; }

    // Whether the lock is still what it was taken as.
    enum class Hold
    {
        held,          // the folder's path and the lock file's path name what is locked
        notLocked,
        lockFileLost,  // the lock file was removed or replaced since it was taken
        folderMoved,   // the folder's path names another folder, or none
        statusUnknown  // a status needed to tell cannot be read (error says why)
    };

    // The folder lock keeps out every other taker of this lock, but not a
    // process that takes only the lock file, nor one that locks a folder put
    // at this one's place.
    Hold checkHold (int* error = nullptr) const;

    // checkHold for a writer, just before it replaces the settings file and
    // before it says it is done: a lock file removed or replaced while the
    // folder itself is locked is opened and locked again at its path (the
    // new one too must be held: the folder lock alone does not keep out a
    // process that takes only the lock file), unless someone else holds the
    // one there now, or it cannot be used. Where the lock file is the only
    // lock, its loss stands: another taker may have written since. (A taker
    // of the lock file alone that wrote meanwhile replaced the settings
    // file too, which the writer finds out by its identity.)
    Hold confirmHold (int* error = nullptr);

    // The settings folder, open while the lock is held (-1 otherwise): every
    // file of a write is made, renamed and removed relative to it. It may be
    // open for its path only (a folder that cannot be read), which takes
    // *at calls but no reading or syncing.
    int getFolderDescriptor() const noexcept { return locked ? folderDescriptor : -1; }
    // Whether the folder itself is locked (not the lock file alone).
    bool isFolderLocked() const noexcept { return locked && folderLocked; }

    Failure getFailure() const noexcept { return failure; }
    // notAFile: what is at the lock file's place ("a directory");
    // folderProtected: the folder's attribute ("append-only"); else null.
    const char* getFailureKind() const noexcept { return failureKind; }
    // What is wrong, in words for the user, naming the lock file ("the lock
    // file Melvane.settings.lock is a directory, not an ordinary file");
    // empty without a failure.
    juce::String describeFailure() const;
    // The system's words for the failure ("Permission denied"), when it gave any.
    juce::String describeCause() const;
    // Its error number (0 when it gave none).
    int getFailureError() const noexcept { return failureError; }

    // folderUnusable: what is wrong with the folder or one above it.
    const FileStatus::FolderFailure& getFolderFailure() const noexcept { return folderFailure; }

    const juce::File& getLockFile() const noexcept { return lockFile; }
    static juce::File getLockFile (const juce::File& settingsFile);

    // Tests: folders at this path cannot be opened for reading (error as
    // the system would give it; 0 ends it), as for a user without read
    // permission or where the folder takes no lock, whoever runs the test.
    // (Listing it: FolderCalls::refuseListingForTesting.)
    static void injectFolderReadFailureForTesting (const juce::File& folder, int error);

private:
    // 0 when locked, EWOULDBLOCK while another holds the lock, else why
    // the file takes no lock. recordLockToo (the lock file): an exclusive
    // record lock as well, where the file system takes one.
    static int tryLock (int fd, bool recordLockToo);

    // The lock file opened in the folder held open (made exclusively when
    // missing), or why it cannot be used.
    struct Opened
    {
        int fd = -1;
        struct stat status {};
        bool created = false;
        Failure failure = Failure::none;
        int error = 0;
        const char* kind = nullptr;
    };
    Opened openLockFileInFolder() const;
    Opened whyNotOpened (int error) const;

    bool fail (Failure why, int error = 0, const char* kind = nullptr);
    bool openLockFile();
    bool openFolder (const juce::File& folder);
    void releaseLockFile();
    void releaseFolder();
    // 0 when path (its entry in folderFd when that is open) names the file
    // of this identity, -1 when it names another or none, else the error of
    // reading its status.
    static int names (const juce::File& path, bool followLinks, dev_t device, ino_t inode, int folderFd = -1);

    juce::File lockFile;
    int descriptor = -1;
    dev_t lockedDevice = 0; // the lock file opened, while descriptor is open
    ino_t lockedInode = 0;
    int folderDescriptor = -1; // open while the lock is taken or held
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    uid_t folderOwner = 0;
    bool folderLocked = false;
    bool locked = false;
    double deadline = 0;
    FileStatus::FolderFailure folderFailure;
    Failure failure = Failure::none;
    int failureError = 0;
    const char* failureKind = nullptr; // what is at the lock file's place

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};
} // namespace vantrel::melvane
