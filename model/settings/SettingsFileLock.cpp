#include "model/settings/SettingsFileLock.h"

#include "model/settings/FileStatus.h"
#include "model/settings/FolderCalls.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::melvane
{
SettingsFileLock::SettingsFileLock (const juce::File& settingsFile)
    : lockFile (getLockFile (settingsFile))
{
}

SettingsFileLock::~SettingsFileLock()
{
    unlock();
}

juce::File SettingsFileLock::getLockFile (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
}

namespace
{
// names(): the path names another file, or none.
constexpr int anotherFile = -1;

// Tests: a folder that cannot be opened for reading.
FileStatus::InjectedFailure& injectedFolderReadFailure()
{
    static FileStatus::InjectedFailure instance;
    return instance;
}
} // namespace

void SettingsFileLock::injectFolderReadFailureForTesting (const juce::File& folder, int error)
{
    injectedFolderReadFailure().set (folder, error);
}

bool SettingsFileLock::fail (Failure why, int error, const char* kind)
{
    releaseLockFile();
    releaseFolder();
    locked = false;
    failure = why;
    failureError = error;
    failureKind = kind;
    return false;
}

// Why the lock file could not be opened: what is at its place, else the
// folder that refused to take it.
SettingsFileLock::Opened SettingsFileLock::whyNotOpened (int error) const
{
    Opened why;
    why.error = error;
    struct stat st {};
    const int status = FileStatus::readIn (folderDescriptor, lockFile, st, false);
    if (status == 0)
    {
        why.kind = FileStatus::kindOf (st.st_mode);
        why.failure = why.kind != nullptr ? Failure::notAFile : Failure::cannotOpen;
    }
    else if (status != ENOENT)
    {
        why.failure = Failure::cannotOpen; // what is there is not known
        why.error = status;
    }
    else if (error == EACCES || error == EPERM || error == EROFS)
        why.failure = Failure::folderNotWritable;
    else
        why.failure = Failure::cannotOpen;
    return why;
}

SettingsFileLock::Opened SettingsFileLock::openLockFileInFolder() const
{
    // In the folder held open; not followed through a link, never waits on
    // a pipe; closed in child processes. One that is missing is made
    // exclusively, so that only a file made here is ever given away; one
    // removed or made by another process in between (seen on FUSE file
    // systems as ENOENT from a create) is opened again.
    const auto nameText = lockFile.getFileName();
    const auto* name = nameText.toRawUTF8();
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const auto refuse = [] (int fd, Failure failure, int errorNumber = 0, const char* kind = nullptr)
    {
        FolderCalls::close (fd);
        Opened why;
        why.failure = failure;
        why.error = errorNumber;
        why.kind = kind;
        return why;
    };
    Opened opened;
    int error = ENOENT;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        error = FolderCalls::openAt (folderDescriptor, name, flags, 0, opened.fd);
        opened.created = false;
        if (opened.fd < 0)
        {
            if (error != ENOENT)
                return whyNotOpened (error);
            // A folder marked append-only or immutable lets nothing made in
            // it go again: no lock file is made there, nor where that
            // cannot be known.
            const char* attribute = nullptr;
            if (const int unknown = FileStatus::protectionOf (folderDescriptor, attribute); unknown != 0 || attribute != nullptr)
            {
                Opened why;
                why.failure = unknown != 0 ? Failure::attributesUnknown : Failure::folderProtected;
                why.error = unknown != 0 ? unknown : EPERM;
                why.kind = attribute;
                return why;
            }
            // Made as the folder's owner (a host run as root with the
            // user's home): the user's from the start.
            error = FileStatus::makeAsOwnerOfOpen (folderDescriptor, lockFile.getParentDirectory(), [&]
            { return FolderCalls::openAt (folderDescriptor, name, flags | O_CREAT | O_EXCL, 0600, opened.fd); });
            opened.created = opened.fd >= 0;
            if (opened.fd < 0)
            {
                if (error != EEXIST && error != ENOENT)
                    return whyNotOpened (error);
                continue;
            }
        }
        auto& st = opened.status;
        if (const int statusError = FileStatus::readOpen (opened.fd, lockFile, st))
            return refuse (opened.fd, Failure::cannotOpen, statusError);
        if (const auto* kind = FileStatus::kindOf (st.st_mode))
            return refuse (opened.fd, Failure::notAFile, 0, kind);
        // Removed since it was opened: the one at the path now is opened.
        if (st.st_nlink == 0)
        {
            FolderCalls::close (opened.fd);
            opened.fd = -1;
            continue;
        }
        break;
    }
    if (opened.fd < 0)
        return whyNotOpened (error);

    const auto& st = opened.status;
    // A hard link to a file elsewhere (another user's, or root's) is never
    // used: nothing is done to a file outside the folder.
    if (st.st_nlink != 1)
        return refuse (opened.fd, Failure::linked);
    if (st.st_uid != ::geteuid() && st.st_uid != folderOwner)
        return refuse (opened.fd, Failure::foreignOwner);
    // One that this process made as a privileged user in a user's folder
    // goes to the user, who could not open it otherwise.
    if (opened.created)
        FileStatus::giveToOwnerOfOpen (opened.fd, folderDescriptor, lockFile.getParentDirectory());
    return opened;
}

int SettingsFileLock::tryLock (int fd, bool recordLockToo)
{
    if (const int error = FolderCalls::lock (fd, LOCK_EX | LOCK_NB))
        return error;
    if (! recordLockToo)
        return 0;
    // And an exclusive record lock, which flock does not see: another
    // program's POSIX or open-file-description lock (shared or exclusive)
    // is held as any other. (Let go of both while waiting.) Where the
    // command is refused (a file system that takes no record locks, a
    // sandbox's filter; its query alone refused, which leaves no record
    // lock taken), the flock alone holds, and another program's record
    // lock is still seen by the query (a refused query sees none).
    int error = FolderCalls::recordLock (fd, F_WRLCK);
    if (error != 0 && error != EWOULDBLOCK)
    {
        bool held = false;
        error = FolderCalls::recordLockHeld (fd, held) == 0 && held ? EWOULDBLOCK : 0;
    }
    if (error == 0)
        return 0;
    FolderCalls::lock (fd, LOCK_UN);
    return error;
}

int SettingsFileLock::names (const juce::File& path, bool followLinks, dev_t device, ino_t inode, int folderFd)
{
    struct stat st {};
    const int status = folderFd >= 0 ? FileStatus::readIn (folderFd, path, st, followLinks)
                                     : FileStatus::read (path, st, followLinks);
    if (status == ENOENT)
        return anotherFile;
    if (status != 0)
        return status;
    return st.st_dev == device && st.st_ino == inode ? 0 : anotherFile;
}

// Opens the folder, for its lock and for every step of a write. One that
// cannot be read is held open for its path alone (which takes no lock: the
// lock file is then the lock). A folder that cannot be opened at all, or
// whose status cannot be read, is a failure.
bool SettingsFileLock::openFolder (const juce::File& folder)
{
    const auto* path = folder.getFullPathName().toRawUTF8();
    int error = injectedFolderReadFailure().of (folder);
    if (error == 0)
    {
        error = FolderCalls::openAt (AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, folderDescriptor);
    }
    if (folderDescriptor < 0 && (error == EACCES || error == EPERM))
    {
        error = FolderCalls::openAt (AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, folderDescriptor);
    }
    if (folderDescriptor < 0)
    {
        // Gone or replaced since it was made: what is there now says why.
        if (FileStatus::makeFolder (folder, &folderFailure) == 0)
            folderFailure = { FileStatus::FolderFailure::Reason::cannotRead, error, folder };
        return fail (Failure::folderUnusable, folderFailure.error);
    }
    struct stat st {};
    if (const int statusError = FileStatus::readOpen (folderDescriptor, folder, st))
    {
        folderFailure = { FileStatus::FolderFailure::Reason::cannotRead, statusError, folder };
        return fail (Failure::folderUnusable, statusError);
    }
    folderDevice = st.st_dev;
    folderInode = st.st_ino;
    folderOwner = st.st_uid;
    return true;
}

bool SettingsFileLock::openLockFile()
{
    const auto opened = openLockFileInFolder();
    if (opened.fd < 0)
        return fail (opened.failure, opened.error, opened.kind);
    descriptor = opened.fd;
    lockedDevice = opened.status.st_dev;
    lockedInode = opened.status.st_ino;
    return true;
}

void SettingsFileLock::releaseLockFile()
{
    if (descriptor >= 0)
    {
        // (Also where a forked child still holds the open file.)
        FolderCalls::recordLock (descriptor, F_UNLCK);
        FolderCalls::lock (descriptor, LOCK_UN);
        FolderCalls::close (descriptor);
    }
    descriptor = -1;
}

void SettingsFileLock::releaseFolder()
{
    if (folderDescriptor >= 0)
    {
        if (folderLocked)
            FolderCalls::lock (folderDescriptor, LOCK_UN);
        FolderCalls::close (folderDescriptor);
    }
    folderDescriptor = -1;
    folderLocked = false;
}

namespace
{
std::atomic<int> changeWaitMs { SettingsFileLock::defaultTimeoutMs };
}

int SettingsFileLock::getChangeWaitMs() noexcept
{
    return changeWaitMs.load (std::memory_order_relaxed);
}

void SettingsFileLock::setChangeWaitForTesting (int milliseconds) noexcept
{
    changeWaitMs.store (milliseconds, std::memory_order_relaxed);
}

bool SettingsFileLock::lock (int timeoutMs)
{
    if (locked)
        return true;
    deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
    failure = Failure::none;
    failureError = 0;
    failureKind = nullptr;
    folderFailure = {};
    if (lockFile == juce::File())
        return fail (Failure::cannotOpen);

    const auto folder = lockFile.getParentDirectory();
    if (const int error = FileStatus::makeFolder (folder, &folderFailure))
        return fail (Failure::folderUnusable, error);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto waited = [start] { return juce::Time::getMillisecondCounterHiRes() - start; };
    int pauseMs = 1;
    // Waits a little before the next try; false once the time is up.
    const auto pause = [&]
    {
        const auto sofar = waited();
        if (sofar >= timeoutMs)
            return false;
        juce::Thread::sleep (juce::jmin (pauseMs, juce::jmax (1, timeoutMs - (int) sofar)));
        pauseMs = juce::jmin (pauseMs * 2, 10);
        return true;
    };

    // The folder first, then the lock file (see the header); the folder
    // stays locked while the lock file is waited for.
    bool folderLockable = true;
    for (;;)
    {
        if (folderDescriptor < 0)
        {
            if (! openFolder (folder))
                return false;
            folderLockable = true;
        }
        if (! folderLocked && folderLockable)
        {
            if (const int error = tryLock (folderDescriptor, false))
            {
                if (error == EWOULDBLOCK)
                {
                    if (! pause())
                        return fail (Failure::busy);
                    continue;
                }
                // Locks no folders (EBADF for a folder held open for its
                // path only; ENOLCK, EOPNOTSUPP on network file systems):
                // the lock file alone.
                folderLockable = false;
            }
            else
                folderLocked = true;
        }

        if (descriptor < 0 && ! openLockFile())
            return false;
        if (const int error = tryLock (descriptor, true))
        {
            if (error != EWOULDBLOCK)
                return fail (Failure::notSupported, error); // no such lock on this file system
            if (! pause())
                return fail (Failure::busy);
            continue;
        }

        // Locked: but a lock file removed or replaced since it was opened,
        // or a folder moved away, excludes no one who opens the path now.
        const int lockFileStatus = names (lockFile, false, lockedDevice, lockedInode, folderDescriptor);
        const int folderStatus = names (folder, true, folderDevice, folderInode);
        if (lockFileStatus == 0 && folderStatus == 0)
        {
            locked = true;
            return true;
        }
        for (const int status : { lockFileStatus, folderStatus })
            if (status > 0)
                return fail (Failure::cannotOpen, status);
        releaseLockFile();
        if (folderStatus != 0)
        {
            // The folder itself was moved or replaced: the one at its place
            // now (made again when missing) is locked instead.
            releaseFolder();
            if (const int error = FileStatus::makeFolder (folder, &folderFailure))
                return fail (Failure::folderUnusable, error);
        }
        // Taken again at once, the time limit still holding.
        if (waited() >= timeoutMs)
            return fail (Failure::busy);
    }
}

SettingsFileLock::Hold SettingsFileLock::checkHold (int* error) const
{
    if (! locked)
        return Hold::notLocked;
    const int folderStatus = names (lockFile.getParentDirectory(), true, folderDevice, folderInode);
    const int lockFileStatus = names (lockFile, false, lockedDevice, lockedInode, folderDescriptor);
    for (const int status : { folderStatus, lockFileStatus })
        if (status > 0)
        {
            if (error != nullptr)
                *error = status;
            return Hold::statusUnknown;
        }
    if (folderStatus != 0)
        return Hold::folderMoved;
    if (lockFileStatus != 0)
        return Hold::lockFileLost;
    return Hold::held;
}

SettingsFileLock::Hold SettingsFileLock::confirmHold (int* error)
{
    const auto hold = checkHold (error);
    if (hold != Hold::lockFileLost || ! folderLocked)
        return hold;
    // As openLockFile, but a failure leaves the locks as they are. One
    // removed again at once is taken again (the folder lock keeps every
    // other taker of both out meanwhile); one that someone else holds, or
    // that cannot be used, leaves the loss standing.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const auto opened = openLockFileInFolder();
        if (opened.fd < 0 || tryLock (opened.fd, true) != 0)
        {
            if (opened.fd >= 0)
                FolderCalls::close (opened.fd);
            return hold;
        }
        const auto& st = opened.status;
        if (names (lockFile, false, st.st_dev, st.st_ino, folderDescriptor) != 0)
        {
            FolderCalls::close (opened.fd);
            continue;
        }
        releaseLockFile();
        descriptor = opened.fd;
        lockedDevice = st.st_dev;
        lockedInode = st.st_ino;
        const auto now = checkHold (error);
        if (now != Hold::lockFileLost)
            return now;
    }
    return hold;
}

juce::String SettingsFileLock::describeCause() const
{
    return failureError != 0 ? juce::String (std::strerror (failureError)) : juce::String();
}

juce::String SettingsFileLock::describeFailure() const
{
    const auto name = "the lock file " + lockFile.getFileName();
    const auto because = failureError != 0 ? " (" + describeCause() + ")" : juce::String();
    switch (failure)
    {
        case Failure::none:
            return {};
        case Failure::busy:
            return "another program holds " + name;
        case Failure::folderUnusable:
            return "the settings folder cannot be used: " + folderFailure.describe();
        case Failure::folderNotWritable:
            return "the settings folder cannot be written to, so " + name + " cannot be created in it" + because;
        case Failure::notAFile:
            return name + " is " + juce::String (failureKind != nullptr ? failureKind : "not a regular file")
                   + ", not an ordinary file";
        case Failure::cannotOpen:
            return name + " cannot be opened" + because;
        case Failure::notSupported:
            return "the file system does not lock " + name + because;
        case Failure::linked:
            return name + " has another name as well (a hard link, maybe to a file outside the settings folder), "
                          "so it is not used";
        case Failure::foreignOwner:
            return name + " belongs to another user, so it is not used";
        case Failure::folderProtected:
            return "the settings folder is marked " + juce::String (failureKind != nullptr ? failureKind : "append-only")
                   + ", so " + name + " is not made in it (nothing made there could be removed again)";
        case Failure::attributesUnknown:
            return "the settings folder's attributes (append-only, immutable) cannot be read" + because + ", so " + name
                   + " is not made in it (were the folder append-only, nothing made there could be removed again)";
    }
    return {};
}

void SettingsFileLock::unlock()
{
    // In the opposite order to taking: one waiting for the folder finds
    // the lock file free.
    releaseLockFile();
    releaseFolder();
    locked = false;
}
} // namespace vantrel::melvane
