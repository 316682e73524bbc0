#include "model/plugin/SettingsFile.h"

#include "model/plugin/FileStatus.h"
#include "model/plugin/SettingsFileScreen.h"
#include "model/plugin/SettingsFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel
{
void migrateSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                          const juce::PropertiesFile::Options& newOptions)
{
    melvane::moveSettingsFile (oldOptions, newOptions);
}

namespace melvane
{
namespace
{
std::mutex injectedLock;
SettingsFileMoveFailures injected;

SettingsFileMoveFailures injectedFailures()
{
    const std::lock_guard<std::mutex> l (injectedLock);
    return injected;
}

SettingsFileMove notMoved (SettingsFileMove move, const juce::String& failure, int error)
{
    move.outcome = SettingsFileMove::Outcome::notMoved;
    move.failure = failure;
    move.error = error;
    return move;
}

// A file that another process made at the new place since it was looked
// for (a second host, a save from a plug-in already moved): it is used.
SettingsFileMove nothingMoved (SettingsFileMove move)
{
    move.outcome = SettingsFileMove::Outcome::nothingToMove;
    return move;
}

// What this file system cannot do (rather than what is wrong with the
// files): the move goes on another way.
bool isUnsupported (int error)
{
    return error == EXDEV || error == EINVAL || error == EPERM || error == ENOSYS || error == EOPNOTSUPP
           || error == EMLINK;
}

int closeChecked (int fd)
{
    return ::close (fd) == 0 || errno == EINTR ? 0 : errno;
}

// The file a move made at path, removed only while path still names it
// (never what another program put there meanwhile).
void removeOwn (const juce::File& path, const struct stat& own)
{
    struct stat now {};
    if (FileStatus::read (path, now, false) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino)
        ::unlink (path.getFullPathName().toRawUTF8());
}

// Syncs the folder's entries (the new name) to the disk. A file system that
// cannot sync a folder (EINVAL) has nothing more to do.
int syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync (fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close (fd);
    return error;
}

// Removes the old file when it is still the version that was copied or
// linked (same file, same size and modification time).
int removeOld (const juce::File& from, const FileStatus::Identity& copied)
{
    struct stat now {};
    if (const int error = FileStatus::read (from, now, false))
        return error;
    if (! FileStatus::Identity::of (now).hasSameContentAs (copied))
        return EBUSY; // changed or replaced while it was moved
    return ::unlink (from.getFullPathName().toRawUTF8()) == 0 ? 0 : errno;
}

// Copies from to to (see moveSettingsFile); the outcome says what failed.
SettingsFileMove copy (SettingsFileMove move)
{
    const auto* source = move.from.getFullPathName().toRawUTF8();
    const auto* target = move.to.getFullPathName().toRawUTF8();

    // The old file, read once from one descriptor: a regular file, within
    // the size a settings file is read at (a larger one would not be read
    // at either place).
    const int in = ::open (source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
    {
        const int error = errno;
        return notMoved (move, "the old file could not be opened", error);
    }
    struct stat old {};
    if (::fstat (in, &old) != 0)
    {
        const int error = errno;
        ::close (in);
        return notMoved (move, "the old file's status could not be read", error);
    }
    if (! S_ISREG (old.st_mode) || old.st_size > SettingsFileScreen::maximumFileBytes)
    {
        ::close (in);
        return notMoved (move, S_ISREG (old.st_mode) ? "the old file is too large to be a settings file"
                                                     : "the old file is not a regular file", 0);
    }
    const auto identity = FileStatus::Identity::of (old);
    juce::MemoryBlock bytes ((size_t) old.st_size + 1);
    size_t size = 0;
    const int readError = FileStatus::readToEnd (in, bytes, size, bytes.getSize());
    ::close (in);
    if (readError != 0)
        return notMoved (move, "the old file could not be read", readError);
    if (size == bytes.getSize())
        return notMoved (move, "the old file grew while it was read", 0);

    // A file-size limit would end the process part-way.
    struct rlimit limit {};
    if (::getrlimit (RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && (rlim_t) size > limit.rlim_cur)
        return notMoved (move, "the copy could not be written", EFBIG);

    const int out = ::open (target, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (out < 0)
    {
        const int error = errno;
        // Something came to the new place meanwhile: that file is used.
        if (error == EEXIST)
            return nothingMoved (move);
        return notMoved (move, "the copy could not be created", error);
    }
    struct stat own {};
    if (::fstat (out, &own) != 0)
    {
        const int error = errno;
        ::close (out);
        return notMoved (move, "the copy's status could not be read", error);
    }
    const auto fail = [&] (const char* what, int error)
    {
        ::close (out);
        removeOwn (move.to, own);
        return notMoved (move, what, error);
    };

    // The old file's owner (a host run as root with the user's home) and
    // mode. This copy was created here: nothing else is given away. A file
    // system that keeps no owner or mode goes on without.
    const auto unkept = [] (int result) { return result != 0 && errno != ENOSYS && errno != EOPNOTSUPP; };
    if ((old.st_uid != own.st_uid || old.st_gid != own.st_gid) && ::geteuid() == 0
        && unkept (::fchown (out, old.st_uid, old.st_gid)))
        return fail ("the copy could not be given the old file's owner", errno);
    if ((old.st_mode & 07777) != (own.st_mode & 07777) && unkept (::fchmod (out, old.st_mode & 07777)))
        return fail ("the copy could not be given the old file's permissions", errno);

    const auto* data = static_cast<const char*> (bytes.getData());
    if (const int error = injectedFailures().copy)
        return fail ("the copy could not be written", error);
    for (size_t done = 0; done < size;)
    {
        const auto n = ::write (out, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail ("the copy could not be written", n < 0 ? errno : EIO);
        done += (size_t) n;
    }
    if (::fsync (out) != 0)
        return fail ("the copy could not be written", errno);

    // What the disk gives back is what was read.
    juce::MemoryBlock back (size + 1);
    size_t got = 0;
    if (::lseek (out, 0, SEEK_SET) != 0)
        return fail ("the copy could not be read back", errno);
    if (const int error = FileStatus::readToEnd (out, back, got, back.getSize()))
        return fail ("the copy could not be read back", error);
    if (got != size || std::memcmp (back.getData(), data, size) != 0)
        return fail ("the copy did not read back as the old file", EIO);
    if (const int error = closeChecked (out))
    {
        removeOwn (move.to, own);
        return notMoved (move, "the copy could not be written", error);
    }
    if (const int error = syncFolder (move.to.getParentDirectory()))
    {
        removeOwn (move.to, own);
        return notMoved (move, "the new folder could not be synced", error);
    }

    if (const int error = removeOld (move.from, identity))
    {
        removeOwn (move.to, own);
        return notMoved (move, error == EBUSY ? "the old file was changed while it was copied"
                                              : "the old file could not be removed after copying",
                         error == EBUSY ? 0 : error);
    }
    move.outcome = SettingsFileMove::Outcome::copied;
    return move;
}
} // namespace

juce::String SettingsFileMove::describe() const
{
    if (outcome != Outcome::notMoved)
        return {};
    return failure + (error != 0 ? " (" + juce::String (std::strerror (error)) + ")" : juce::String());
}

void injectMoveFailuresForTesting (SettingsFileMoveFailures failures)
{
    const std::lock_guard<std::mutex> l (injectedLock);
    injected = failures;
}

SettingsFileMove moveSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                                   const juce::PropertiesFile::Options& newOptions)
{
    SettingsFileMove move;
    move.from = oldOptions.getDefaultFile();
    move.to = newOptions.getDefaultFile();
    if (move.from.getFullPathName().isEmpty() || move.to.getFullPathName().isEmpty())
        return move;

    // Only "no such file" is missing: an old file whose status cannot be
    // read is not known to be there, and anything at the new place (a link
    // to nothing included), or a place whose status cannot be read, is
    // never overwritten.
    struct stat old {};
    if (FileStatus::read (move.from, old) != 0)
        return move;
    struct stat there {};
    if (const int status = FileStatus::read (move.to, there, false); status != ENOENT)
    {
        if (status == 0)
            return move;
        return notMoved (move, "what is at the new place cannot be found out", status);
    }

    // A folder made by a host run as root goes to the user, as every file
    // made for the user does.
    FileStatus::FolderFailure folderFailure;
    if (FileStatus::makeFolder (move.to.getParentDirectory(), &folderFailure) != 0)
        return notMoved (move, "the new folder cannot be made: " + folderFailure.describe(), 0);

    const auto source = move.from.getFullPathName().toRawUTF8();
    const auto target = move.to.getFullPathName().toRawUTF8();
    const auto failures = injectedFailures();
    // A settings file that another process (a second host, a save from a
    // plug-in already moved) made at the new place since it was looked for
    // is never replaced.
    int error = failures.rename;
    if (error == 0)
        error = ::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error == 0)
    {
        move.outcome = SettingsFileMove::Outcome::moved;
        return move;
    }
    if (error == EEXIST)
        return nothingMoved (move);
    if (! isUnsupported (error))
        return notMoved (move, "the old file could not be moved", error);

    if (error != EXDEV)
    {
        error = failures.link;
        if (error == 0)
            error = ::link (source, target) == 0 ? 0 : errno;
        if (error == 0)
        {
            struct stat linked {};
            if (const int status = FileStatus::read (move.to, linked, false))
                return notMoved (move, "the new name's status could not be read", status);
            if (const int removed = removeOld (move.from, FileStatus::Identity::of (linked)))
            {
                removeOwn (move.to, linked);
                return notMoved (move, "the old file could not be removed after linking", removed == EBUSY ? 0 : removed);
            }
            move.outcome = SettingsFileMove::Outcome::moved;
            return move;
        }
        if (error == EEXIST)
            return nothingMoved (move);
        if (! isUnsupported (error))
            return notMoved (move, "the old file could not be moved", error);
    }
    return copy (move);
}

juce::PropertiesFile::Options getSettingsOptions (bool newLocation)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Melvane";
    options.filenameSuffix = "settings";
    options.folderName = newLocation ? "vantrel/Melvane" : "vantrel";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    options.processLock = nullptr;
    return options;
}

void SettingsFile::setStorageParameters (const juce::PropertiesFile::Options& newOptions)
{
    userSettings.reset();
    options = newOptions;
    hasOptions = newOptions.applicationName.isNotEmpty();
    move = {};
}

void SettingsFile::moveAndUse (const juce::PropertiesFile::Options& oldOptions,
                               const juce::PropertiesFile::Options& newOptions)
{
    const auto moved = moveSettingsFile (oldOptions, newOptions);
    setStorageParameters (moved.isLeftAtOldPlace() ? oldOptions : newOptions);
    move = moved;
}

juce::PropertiesFile* SettingsFile::getUserSettings()
{
    if (userSettings == nullptr && hasOptions)
    {
        // One reading, from one descriptor: the settings are made from
        // what it read, and the framework opens nothing.
        const auto contents = SettingsFileScreen::read (getFile());
        lastVerdict = contents.verdict;
        lastError = contents.error;
        lastDetail = contents.detail();
        if (afterScreening)
            afterScreening();
        if (contents.isReadable())
            userSettings = std::make_unique<OpenedSettings> (getFile(), options, contents.values);
    }
    return userSettings.get();
}
} // namespace melvane
} // namespace vantrel
