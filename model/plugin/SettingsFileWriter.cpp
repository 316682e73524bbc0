#include "model/plugin/SettingsFileWriter.h"

#include "model/plugin/FileStatus.h"
#include "model/plugin/SafeXmlReader.h"
#include "model/plugin/SettingsFile.h"
#include "model/plugin/SettingsFileScreen.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::melvane
{
OpenedSettings::OpenedSettings (const juce::File& file, const Options& options)
    : juce::PropertiesFile (file, options), openedWith (options)
{
}

OpenedSettings::OpenedSettings (const Options& options)
    : juce::PropertiesFile (options), openedWith (options)
{
}

OpenedSettings::OpenedSettings (const juce::File& file, const Options& options, const juce::StringPairArray& values)
    : juce::PropertiesFile (file, options, values), openedWith (options)
{
}

OpenedSettings::~OpenedSettings()
{
    // The framework's destructor would save what is pending, unchecked.
    setNeedsToBeSaved (false);
}

namespace SettingsFileWriter
{
namespace
{
void writeValues (juce::OutputStream& out, const juce::StringPairArray& values)
{
    const auto& keys = values.getAllKeys();
    const auto& texts = values.getAllValues();
    out.writeInt (values.size());
    for (int i = 0; i < values.size(); ++i)
    {
        out.writeString (keys[i]);
        out.writeString (texts[i]);
    }
}

// The framework stores a value that reads as XML as a child element, any
// other as an attribute. A value that is not read safely is kept as an
// attribute, which reads back as the same text.
std::unique_ptr<juce::XmlElement> parseValue (const juce::String& value)
{
    const auto utf8 = value.toStdString();
    return SafeXmlReader::parse (utf8.data(), utf8.size(), SettingsFileScreen::maximumNesting,
                                 SettingsFileScreen::maximumXmlElements);
}

bool isRefusal (int error) noexcept
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Holds back, on this thread, the signal a write beyond the file-size limit
// raises (which ends a process that does not ignore it), and takes it when
// it came: the write fails with EFBIG instead, and the process goes on. A
// signal that was pending before is left to its owner.
class HeldFileSizeSignal
{
public:
    HeldFileSizeSignal() noexcept
    {
        sigemptyset (&signal);
        sigaddset (&signal, SIGXFSZ);
        held = ::pthread_sigmask (SIG_BLOCK, &signal, &previous) == 0;
        sigset_t pending;
        if (held && ::sigpending (&pending) == 0)
            wasPending = sigismember (&pending, SIGXFSZ) == 1;
    }

    ~HeldFileSizeSignal()
    {
        if (! held)
            return;
        sigset_t pending;
        if (! wasPending && ::sigpending (&pending) == 0 && sigismember (&pending, SIGXFSZ) == 1)
        {
            const timespec none {};
            ::sigtimedwait (&signal, nullptr, &none);
        }
        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

    HeldFileSizeSignal (const HeldFileSizeSignal&) = delete;
    HeldFileSizeSignal& operator= (const HeldFileSizeSignal&) = delete;

private:
    sigset_t signal {}, previous {};
    bool held = false, wasPending = false;
};

struct Hooks
{
    std::mutex lock;
    std::function<void()> beforeWriting, beforeReplacing, afterReplacing;
    Faults faults;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

void runHook (std::function<void()> Hooks::*which)
{
    std::function<void()> hook;
    {
        auto& h = hooks();
        const std::lock_guard<std::mutex> g (h.lock);
        hook = h.*which;
    }
    if (hook)
        hook();
}

Faults faults()
{
    auto& h = hooks();
    const std::lock_guard<std::mutex> g (h.lock);
    return h.faults;
}

// The error of the system call (0 when it succeeded), or the one a test
// put in its place, without making the call.
template <typename Call>
int orFault (int injected, Call&& call)
{
    if (injected != 0)
        return injected;
    return call() == 0 ? 0 : (errno != 0 ? errno : EIO);
}

// Whether a file system keeps no owner or mode at all (FAT through FUSE).
bool keepsNoOwnerOrMode (int error) noexcept
{
    return error == ENOSYS || error == EOPNOTSUPP;
}

// Why the lock no longer holds the file as it was taken (a lock file lost
// beside a locked folder is taken again; the folder lock alone is never
// trusted); written when it does.
Result checkHold (SettingsFileLock& lock)
{
    int error = 0;
    switch (lock.confirmHold (&error))
    {
        case SettingsFileLock::Hold::held: return {};
        case SettingsFileLock::Hold::folderMoved: return { Outcome::folderReplaced };
        case SettingsFileLock::Hold::statusUnknown: return { Outcome::statusUnknown, error };
        case SettingsFileLock::Hold::lockFileLost:
        case SettingsFileLock::Hold::notLocked: break;
    }
    return { Outcome::lockLost };
}

// The file was replaced, but why this save is not known to be in it.
Result notKnownSaved (Outcome after, int error = 0)
{
    Result result { Outcome::notKnownSaved, error };
    result.after = after;
    return result;
}

// Whether name in the folder is the file of this identity (not followed).
bool isOwn (int folder, const juce::File& file, dev_t device, ino_t inode)
{
    struct stat st {};
    return FileStatus::readIn (folder, file, st, false) == 0 && st.st_dev == device && st.st_ino == inode;
}
} // namespace

juce::String Result::describeError() const
{
    return error != 0 ? juce::String (std::strerror (error)) : juce::String();
}

juce::MemoryBlock encode (const juce::StringPairArray& values, juce::PropertiesFile::StorageFormat format)
{
    juce::MemoryOutputStream out;
    if (format == juce::PropertiesFile::storeAsXML)
    {
        juce::XmlElement doc ("PROPERTIES");
        for (int i = 0; i < values.size(); ++i)
        {
            auto* e = doc.createNewChildElement ("VALUE");
            e->setAttribute ("name", values.getAllKeys()[i]);
            if (auto child = parseValue (values.getAllValues()[i]))
                e->addChildElement (child.release());
            else
                e->setAttribute ("val", values.getAllValues()[i]);
        }
        doc.writeTo (out, {});
    }
    else if (format == juce::PropertiesFile::storeAsCompressedBinary)
    {
        out.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));
        juce::GZIPCompressorOutputStream zipped (out, 9);
        writeValues (zipped, values);
    }
    else
    {
        out.writeInt ((int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'));
        writeValues (out, values);
    }
    return out.getMemoryBlock();
}

juce::File getTemporaryFile (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".saving");
}

void setBeforeWritingForTesting (std::function<void()> hookToRun)
{
    auto& h = hooks();
    const std::lock_guard<std::mutex> g (h.lock);
    h.beforeWriting = std::move (hookToRun);
}

void setBeforeReplacingForTesting (std::function<void()> hookToRun)
{
    auto& h = hooks();
    const std::lock_guard<std::mutex> g (h.lock);
    h.beforeReplacing = std::move (hookToRun);
}

void setAfterReplacingForTesting (std::function<void()> hookToRun)
{
    auto& h = hooks();
    const std::lock_guard<std::mutex> g (h.lock);
    h.afterReplacing = std::move (hookToRun);
}

void setFaultsForTesting (const Faults& injected)
{
    auto& h = hooks();
    const std::lock_guard<std::mutex> g (h.lock);
    h.faults = injected;
}

Result write (const juce::File& settingsFile, const juce::MemoryBlock& bytes, SettingsFileLock& lock,
              const FileStatus::Identity& read)
{
    if (settingsFile == juce::File())
        return { Outcome::notSaved };
    runHook (&Hooks::beforeWriting);
    const auto injected = faults();

    // Only in the folder the lock holds, and only while it holds it.
    const int folder = lock.getFolderDescriptor();
    if (folder < 0 || lock.getLockFile() != SettingsFileLock::getLockFile (settingsFile))
        return { Outcome::lockLost };
    const auto nameText = settingsFile.getFileName();
    const auto* name = nameText.toRawUTF8();

    // What cannot be read back safely would hide every stored value.
    const auto verdict = SettingsFileScreen::readData (bytes.getData(), bytes.getSize()).verdict;
    if (verdict != SettingsFileScreen::Verdict::accepted)
    {
        Result refused { Outcome::wouldNotRead };
        refused.verdict = verdict;
        return refused;
    }

    // What is at the settings file's place, not followed: a link is not
    // replaced by a plain file.
    struct stat st {};
    const int status = FileStatus::readIn (folder, settingsFile, st, false);
    if (status != 0 && status != ENOENT)
        return { Outcome::statusUnknown, status };
    const bool exists = status == 0;
    if (exists && S_ISLNK (st.st_mode))
        return { Outcome::isLink };
    if (exists && ! S_ISREG (st.st_mode))
        return { Outcome::notAFile };
    // Another version than the one read: the change would drop what another
    // program put there. The caller reads it again. (A folder moved away
    // meanwhile says so first.)
    if ((exists ? FileStatus::Identity::of (st) : FileStatus::Identity::none()) != read)
    {
        if (auto held = checkHold (lock); ! held.wasWritten())
            return held;
        return { Outcome::changedMeanwhile };
    }
    if (exists)
    {
        // The user's own right to write (the real user, as access() asks).
        const bool mayWrite = ::faccessat (folder, name, W_OK, 0) == 0;
        const int accessError = mayWrite ? 0 : errno;
        // Gone meanwhile: not read-only, but changed by another program.
        if (accessError == ENOENT)
            return { Outcome::changedMeanwhile };
        // Another user's file: no permission of its own would help.
        if (accessError == EACCES && st.st_uid != ::getuid())
            return { Outcome::anotherUsers, accessError };
        // The mode bits, not access(): a privileged user may write anything.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return { Outcome::readOnly };
        if (! mayWrite)
            return { Outcome::readOnly, accessError };
    }

    // A write beyond the file-size limit fails part-way (and raises a signal
    // that ends the process unless it is ignored): refused before it starts.
    struct rlimit limit {};
    if (::getrlimit (RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && (rlim_t) bytes.getSize() > limit.rlim_cur)
    {
        Result refused { Outcome::beyondSizeLimit, EFBIG };
        refused.sizeLimit = (juce::int64) limit.rlim_cur;
        return refused;
    }

    // What a killed write left behind goes; nothing is written through
    // whatever else may have been put at this place.
    const auto temporaryFile = getTemporaryFile (settingsFile);
    const auto temporaryText = temporaryFile.getFileName();
    const auto* temporary = temporaryText.toRawUTF8();
    const int unlinkError = ::unlinkat (folder, temporary, 0) == 0 ? 0 : errno;
    const int fd = ::openat (folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        const int error = errno;
        // The folder moved away (or removed) meanwhile says so first.
        if (auto held = checkHold (lock); ! held.wasWritten())
            return held;
        // EEXIST: something that could not be removed holds the place (a
        // directory, an immutable file), unless the folder refused the removal.
        if (error == EEXIST && unlinkError != EACCES && unlinkError != EROFS)
        {
            Result refused { Outcome::temporaryInTheWay, unlinkError };
            struct stat there {};
            if (FileStatus::readIn (folder, temporaryFile, there, false) == 0)
            {
                const auto* kind = FileStatus::kindOf (there.st_mode);
                refused.kind = kind != nullptr ? kind : "a file that cannot be removed";
            }
            return refused;
        }
        return { isRefusal (error) || error == EEXIST ? Outcome::folderNotWritable : Outcome::incomplete, error };
    }

    Result result;
    const auto failed = [&result] (Outcome outcome, int error)
    {
        result = { outcome, error };
        return false;
    };
    // The temporary file is this write's own (made exclusively): the only
    // file that is given an owner or a mode.
    struct stat made {};
    const auto keepOwnerAndMode = [&]
    {
        if (const int error = FileStatus::readOpen (fd, temporaryFile, made))
            return failed (Outcome::incomplete, error);
        if (! exists)
        {
            FileStatus::giveToOwnerOfOpen (fd, folder, settingsFile.getParentDirectory());
            return true;
        }
        if (made.st_uid != st.st_uid)
            if (const int error = orFault (injected.changeOwner, [&] { return ::fchown (fd, st.st_uid, (gid_t) -1); });
                error != 0 && ! keepsNoOwnerOrMode (error))
                return failed (Outcome::ownerNotKept, error);
        // The group only where this user may set it.
        if (made.st_gid != st.st_gid)
            [[maybe_unused]] const int ignored
                = orFault (injected.changeOwner, [&] { return ::fchown (fd, (uid_t) -1, st.st_gid); });
        // After the owner: a change of owner may clear some bits. (Set-user
        // and set-group bits are not carried over.) Only a mode that differs
        // is set.
        if (FileStatus::readOpen (fd, temporaryFile, made) == 0 && (made.st_mode & 07777) == (st.st_mode & 0777))
            return true;
        if (const int error = orFault (injected.changeMode, [&] { return ::fchmod (fd, st.st_mode & 0777); });
            error != 0 && ! keepsNoOwnerOrMode (error))
            return failed (Outcome::incomplete, error);
        return true;
    };
    const auto writeAll = [&]
    {
        auto* data = static_cast<const char*> (bytes.getData());
        size_t left = bytes.getSize();
        while (left > 0)
        {
            const auto n = ::write (fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return failed (Outcome::incomplete, n < 0 ? errno : ENOSPC);
            data += n;
            left -= (size_t) n;
        }
        if (::fsync (fd) != 0)
            return failed (Outcome::incomplete, errno);
        return true;
    };
    // Replaced only while the lock holds the folder and its lock file as
    // taken, and with this write's own temporary file (one that overlapped
    // while the lock file was away may have put its own there).
    const auto stillOwn = [&]
    {
        if (auto held = checkHold (lock); ! held.wasWritten())
        {
            result = held;
            return false;
        }
        return isOwn (folder, temporaryFile, made.st_dev, made.st_ino) || failed (Outcome::lockLost, 0);
    };
    // Whether the settings file is still the version read, change time
    // included (nothing at all was done to it).
    const auto unchanged = [&]
    {
        struct stat now {};
        const int nowStatus = FileStatus::readIn (folder, settingsFile, now, false);
        if (nowStatus != 0 && nowStatus != ENOENT)
            return failed (Outcome::statusUnknown, nowStatus);
        const auto current = nowStatus == 0 ? FileStatus::Identity::of (now) : FileStatus::Identity::none();
        if (current == read)
            return true;
        failed (Outcome::changedMeanwhile, 0);
        if (auto held = checkHold (lock); ! held.wasWritten())
            result = held;
        return false;
    };
    const auto renameWith = [&] (unsigned int flags)
    {
        return orFault (flags != 0 ? injected.renameFlags : 0,
                        [&] { return ::renameat2 (folder, temporary, folder, name, flags); });
    };
    const auto failedRename = [&] (int error)
    {
        // The folder took the temporary file: a refusal here is the
        // settings file's own (append-only, immutable, another user's in a
        // folder with the sticky bit). A temporary file gone (ENOENT) was
        // removed by another writer, which may have replaced the file
        // meanwhile: the caller reads it again.
        if (error == ENOENT)
            failed (Outcome::changedMeanwhile, 0);
        else
            failed (isRefusal (error) ? Outcome::cannotReplace : Outcome::incomplete, error);
        if (auto held = checkHold (lock); ! held.wasWritten())
            result = held;
        return false;
    };
    // Puts the new file in place of the version read, and only of that.
    const auto replace = [&]
    {
        if (! unchanged())
            return false;
        runHook (&Hooks::beforeReplacing);
        const int error = renameWith (read.exists ? RENAME_EXCHANGE : RENAME_NOREPLACE);
        if (error == EINVAL || error == ENOSYS)
        {
            // No exchange on this file system: the version read is checked
            // once more right before a plain rename.
            if (! unchanged())
                return false;
            const int plain = renameWith (0);
            return plain == 0 || failedRename (plain);
        }
        if (error == EEXIST && ! read.exists)
            return failed (Outcome::changedMeanwhile, 0); // a file was put there meanwhile
        if (error != 0)
            return failedRename (error);
        if (! read.exists)
            return true;

        // The file that came out (now at the temporary name) must be the
        // version read: the exchange changed its change time, not its
        // content. And what went in must be this write's own temporary file
        // (not one another writer put at its name meanwhile).
        struct stat out {};
        const int outStatus = FileStatus::readIn (folder, temporaryFile, out, false);
        if (outStatus == 0 && FileStatus::Identity::of (out).hasSameContentAs (read)
            && isOwn (folder, settingsFile, made.st_dev, made.st_ino))
        {
            if (isOwn (folder, temporaryFile, out.st_dev, out.st_ino))
                ::unlinkat (folder, temporary, 0);
            return true;
        }
        // Another program's file: exchanged back, whole at its place again.
        if (renameWith (RENAME_EXCHANGE) != 0)
            ::renameat (folder, temporary, folder, name);
        return failed (Outcome::changedMeanwhile, 0);
    };

    bool whole = keepOwnerAndMode();
    if (whole)
    {
        const HeldFileSizeSignal held;
        whole = writeAll();
    }
    if (::close (fd) != 0 && whole)
        whole = failed (Outcome::incomplete, errno);
    if (whole)
        whole = stillOwn() && replace();

    if (! whole)
    {
        // Removed only while it is this write's own.
        if (made.st_ino == 0 || isOwn (folder, temporaryFile, made.st_dev, made.st_ino))
            ::unlinkat (folder, temporary, 0);
        return result;
    }

    runHook (&Hooks::afterReplacing);

    // The new entry lasts through a power cut. (A folder held open for its
    // path only cannot be synced, and some file systems sync no folders:
    // the file is whole either way.)
    if (const int error = orFault (injected.folderSync, [&] { return ::fsync (folder); });
        error != 0 && error != EBADF && error != EINVAL && error != EOPNOTSUPP)
        return notKnownSaved (Outcome::incomplete, error);

    // Done only when the settings folder's path still names the folder
    // written into, the lock is still held, and no one replaced the file
    // meanwhile.
    if (auto held = checkHold (lock); ! held.wasWritten())
        return notKnownSaved (held.outcome, held.error);
    if (! isOwn (folder, settingsFile, made.st_dev, made.st_ino))
        return notKnownSaved (Outcome::changedMeanwhile);
    return result;
}

Result save (juce::PropertiesFile& settings, const juce::PropertiesFile::Options& options, SettingsFileLock& lock,
             const FileStatus::Identity& read)
{
    if (options.doNotSave)
        return { Outcome::notSaved };
    const juce::ScopedLock sl (settings.getLock());
    const auto result
        = write (settings.getFile(), encode (settings.getAllProperties(), options.storageFormat), lock, read);
    if (result.wasWritten())
        settings.setNeedsToBeSaved (false);
    return result;
}

Result storeValue (juce::PropertiesFile& settings, const juce::PropertiesFile::Options& options,
                   const juce::String& key, const juce::String& value, SettingsFileLock& lock,
                   const FileStatus::Identity& read)
{
    const juce::ScopedLock sl (settings.getLock());
    auto& values = settings.getAllProperties();
    const bool hadValue = settings.containsKey (key);
    const auto previous = settings.getValue (key);
    const bool wasPending = settings.needsToBeSaved();

    values.set (key, value);
    const auto result = save (settings, options, lock, read);
    if (result.wasWritten())
    {
        settings.sendChangeMessage();
        return result;
    }
    if (hadValue)
        values.set (key, previous);
    else
        values.remove (juce::StringRef (key));
    settings.setNeedsToBeSaved (wasPending);
    return result;
}

juce::PropertiesFile::Options optionsOf (const juce::PropertiesFile& settings)
{
    if (auto* opened = dynamic_cast<const OpenedSettings*> (&settings))
        return opened->getOptions();
    return getSettingsOptions (true);
}
} // namespace SettingsFileWriter
} // namespace vantrel::melvane
