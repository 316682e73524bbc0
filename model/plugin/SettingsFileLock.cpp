/*
 * Takes an exclusive flock on the sibling lock file. lock() makes the folder when needed, opens or
 * creates the file without following a link, checks that it is a regular file, then tries a
 * non-blocking flock until the time limit. Every failure goes through fail(), which closes the
 * descriptor and records the reason for describeFailure() and describeCause(). unlock() and the
 * destructor release and close, so the object can lock again.
 */
#include "model/plugin/SettingsFileLock.h"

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
    // For example, "Melvane.settings" gives "Melvane.settings.lock" in the same folder.
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
}

namespace
{
// What a file of this mode is, in words; null for a regular file.
const char* kindOf (mode_t mode) noexcept
{
    if (S_ISDIR (mode))
        return "a directory";
    if (S_ISLNK (mode))
        return "a symbolic link";
    if (S_ISSOCK (mode))
        return "a socket";
    if (S_ISFIFO (mode))
        return "a pipe";
    // Character and block devices both fall through to here.
    if (! S_ISREG (mode))
        return "a device";
    return nullptr;
}
} // namespace

// Closing here means a failed attempt never leaves a descriptor open. failureKind keeps a pointer
// to one of kindOf's string literals, which live for the whole program.
bool SettingsFileLock::fail (Failure why, int error, const char* kind)
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    failure = why;
    failureError = error;
    failureKind = kind;
    return false;
}

// Why the lock file could not be opened: what is at its place, else the
// folder that refused to take it.
bool SettingsFileLock::failToOpen (int error)
{
    struct stat st {};
    // lstat, not stat, so a link at the lock file's place is named as a link rather than as what
    // it points to.
    if (::lstat (lockFile.getFullPathName().toRawUTF8(), &st) == 0)
    {
        if (const auto* kind = kindOf (st.st_mode))
            return fail (Failure::notAFile, error, kind);
        return fail (Failure::cannotOpen, error);
    }
    // Nothing is at the place, so a permission or read-only error came from the folder.
    if (error == EACCES || error == EPERM || error == EROFS)
        return fail (Failure::folderNotWritable, error);
    return fail (Failure::cannotOpen, error);
}

bool SettingsFileLock::lock (int timeoutMs)
{
    if (locked)
        return true;
    // Cleared so that an earlier failure is not reported after this attempt.
    failure = Failure::none;
    if (lockFile == juce::File())
        return fail (Failure::cannotOpen);

    if (descriptor < 0)
    {
        const auto folder = lockFile.getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory())
            return fail (Failure::folderNotWritable, errno);
        // Not followed through a link, never waits on a pipe; closed in
        // child processes.
        descriptor = ::open (lockFile.getFullPathName().toRawUTF8(),
                             O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (descriptor < 0)
            return failToOpen (errno);
        struct stat st {};
        if (::fstat (descriptor, &st) != 0)
            return fail (Failure::cannotOpen, errno);
        // O_NONBLOCK let a pipe or device open without waiting; fstat on the descriptor now
        // refuses it.
        if (const auto* kind = kindOf (st.st_mode))
            return fail (Failure::notAFile, 0, kind);
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    int pauseMs = 1;
    for (;;)
    {
        if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return true;
        }
        // EINTR is treated like a busy lock and tried again. Any other error is not fixed by
        // waiting.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail (Failure::notSupported, errno); // no such lock on this file system
        const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
        if (waited >= timeoutMs)
            return fail (Failure::busy);
        // The pause doubles from 1 ms up to 10 ms and never exceeds the time left. With a 3000 ms
        // limit and 2995 ms waited, a 10 ms pause becomes 5 ms.
        juce::Thread::sleep (juce::jmin (pauseMs, juce::jmax (1, timeoutMs - (int) waited)));
        pauseMs = juce::jmin (pauseMs * 2, 10);
    }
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
        case Failure::folderNotWritable:
            return juce::String ("the settings folder ")
                   + (lockFile.getParentDirectory().isDirectory() ? "cannot be written to" : "cannot be made") + ", so "
                   + name + " cannot be created in it" + because;
        case Failure::notAFile:
            return name + " is " + juce::String (failureKind != nullptr ? failureKind : "not a regular file")
                   + ", not an ordinary file";
        case Failure::cannotOpen:
            return name + " cannot be opened" + because;
        case Failure::notSupported:
            return "the file system does not lock " + name + because;
    }
    return {};
}

void SettingsFileLock::unlock()
{
    if (descriptor >= 0)
    {
        // Closing the descriptor would also drop the lock; the explicit LOCK_UN releases it first.
        if (locked)
            ::flock (descriptor, LOCK_UN);
        ::close (descriptor);
    }
    descriptor = -1;
    locked = false;
}
} // namespace vantrel::melvane
