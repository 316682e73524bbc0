#include "model/settings/SettingsFileWriter.h"

#include "model/settings/FileStatus.h"
#include "model/settings/FolderCalls.h"
#include "model/settings/SafeXmlReader.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileScreen.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
// How long a write waits for the version it read (tests set it).
std::atomic<int> versionLockWaitMs { 3000 };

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

// The error of the call (0 when it succeeded; the call returns it), or the
// one a test put in its place, without making the call.
template <typename Call>
int orFault (int injected, Call&& call)
{
    return injected != 0 ? injected : call();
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

// Whether name is the name of a write's private folder beside the
// settings file: "<name>.saving-" (start and "-") and exactly 16 hex
// digits (FolderCalls::randomSuffix), nothing more.
bool isPrivateName (std::string_view name, const std::string& start) noexcept
{
    constexpr size_t digits = 16;
    return name.size() == start.size() + 1 + digits && name.compare (0, start.size(), start) == 0
           && name[start.size()] == '-'
           && name.substr (start.size() + 1).find_first_not_of ("0123456789abcdef") == std::string_view::npos;
}

// Whether name is one a write or its clean-up gives beside the settings
// file: a private folder's name, or such a name set aside by a removal
// (FolderCalls::isSetAside), once or more.
bool isWritesName (const std::string& name, const std::string& start)
{
    const auto privateLength = start.size() + 1 + 16;
    return name.size() >= privateLength && isPrivateName (std::string_view (name).substr (0, privateLength), start)
           && (name.size() == privateLength || FolderCalls::isSetAside (name, name.substr (0, privateLength)));
}

} // namespace

int keepAccessList (int from, int to, mode_t mode)
{
    static constexpr const char* accessList = "system.posix_acl_access";
    // The list as the kernel stores it: a version (4 bytes), then entries
    // of a tag (2 bytes), permissions (2) and an id (4), little-endian.
    std::vector<unsigned char> list (256);
    for (;;)
    {
        const auto n = ::fgetxattr (from, accessList, list.data(), list.size());
        if (n >= 0)
        {
            list.resize ((size_t) n);
            break;
        }
        if (errno != ERANGE || list.size() >= 65536)
            return 0; // none (ENODATA), or none kept here (EOPNOTSUPP): the mode says it all
        list.resize (list.size() * 4);
    }
    if (list.empty()
        || orFault (faults().accessList, [&] { return ::fsetxattr (to, accessList, list.data(), list.size(), 0) == 0 ? 0 : errno; })
               == 0)
        return 0;
    // Not kept: the group's bits hold the list's mask, which may give the
    // owning group more than the list did. Narrowed to what it gave.
    constexpr unsigned int groupObject = 0x04, maskEntry = 0x10;
    unsigned int group = 7, mask = 7;
    for (size_t at = 4; at + 8 <= list.size(); at += 8)
    {
        const unsigned int tag = list[at] | (list[at + 1] << 8);
        const unsigned int permissions = (list[at + 2] | (list[at + 3] << 8)) & 7;
        if (tag == groupObject)
            group = permissions;
        else if (tag == maskEntry)
            mask = permissions;
    }
    const mode_t narrowed = (mode & ~(mode_t) 070) | (mode_t) ((((mode >> 3) & 7) & group & mask) << 3);
    return narrowed == mode ? 0 : FolderCalls::changeMode (to, narrowed);
}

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

juce::Array<juce::File> findTemporaryFiles (const juce::File& settingsFile)
{
    juce::Array<juce::File> found;
    const auto base = getTemporaryFile (settingsFile);
    const auto start = base.getFileName().toStdString();
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFile.getParentDirectory(), false, "*",
                                                            juce::File::findFilesAndDirectories))
        if (const auto name = entry.getFile().getFileName().toStdString();
            name == start || isWritesName (name, start) || FolderCalls::isSetAside (name, start))
            found.add (entry.getFile());
    return found;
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

void setVersionLockWaitForTesting (int milliseconds)
{
    versionLockWaitMs = milliseconds;
}

void setFaultsForTesting (const Faults& injected)
{
    auto& h = hooks();
    const std::lock_guard<std::mutex> g (h.lock);
    h.faults = injected;
}

namespace
{
// What is at name in the folder, not followed: the status and 0, ENOENT
// for nothing, or the error of the status.
int statusIn (int folder, const char* name, struct stat& st)
{
    return FolderCalls::statusAt (folder, name, st, AT_SYMLINK_NOFOLLOW);
}

// Whether st (a file's status) is the version read. Sound while the reader
// holds that version open (Identity::held): its inode number then names no
// other file.
bool isVersionRead (const struct stat& st, const FileStatus::Identity& read, bool changeTimeToo)
{
    const auto now = FileStatus::Identity::of (st);
    return changeTimeToo ? now == read : now.hasSameContentAs (read);
}

// Removes name from the folder while it is a regular file: what a killed
// write of this plug-in can have left there, and nothing else.
void removeIfRegular (int folder, const char* name)
{
    FolderCalls::removeOnlyIf (folder, name, [] (const struct stat& st) { return S_ISREG (st.st_mode); });
}

// How many names a write tries for its private folder.
constexpr int privateNameTries = 8;

// The k-th of the names a write gives its private folder where the settings
// folder cannot be listed ("<name>.saving-" and 16 hex digits, the number
// k): names the next write finds without listing the folder.
juce::String knownPrivateName (const juce::String& base, int k)
{
    return base + "-" + FolderCalls::numberedSuffix (k);
}

// Removes a write's private folder that no write uses any more: what a
// killed write put in it (its new file or the version read that came out,
// at the settings file's name, or either set aside by a removal killed in
// its turn), each only while it is a regular file, then the folder, when
// it is empty then. Nothing else in it is touched (nor the folder, then).
// A write holds a lock on its folder while it runs (the system drops it
// when the write's process ends, even by a kill): a folder still locked is
// another write's, at work while the lock file was removed.
void removePrivateFolder (int folder, const char* name, const std::string& fileName)
{
    int inside = -1;
    if (FolderCalls::openAt (folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, inside) != 0)
        return;
    const FolderCalls::Descriptor held (inside);
    if (FolderCalls::lock (inside, LOCK_EX | LOCK_NB) == EWOULDBLOCK)
        return;
    std::vector<std::string> found;
    FolderCalls::listFolder (inside, ".", fileName, found);
    for (const auto& entry : found)
        if (entry == fileName || FolderCalls::isSetAside (entry, fileName))
            removeIfRegular (inside, entry.c_str());
    FolderCalls::removeAt (folder, name, AT_REMOVEDIR);
}

// Removes what killed writes left beside the settings file: the fixed
// temporary file of earlier versions, private folders "<name>.saving-" and
// 16 hex digits exactly (with what a write puts in them), and
// "<name>.saving.removing-" and 16 hex digits, once or more
// (FolderCalls::isSetAside): the fixed temporary file set aside by a
// clean-up killed before it removed it; a regular file at a private
// folder's name (earlier versions' temporary file) and such a file set
// aside. Only regular files and the folders they were in; no other name
// (a user's "<name>.saving-backup" stays). Where the folder cannot be
// listed (a folder this user may not read), the private folders a write
// makes there, under the names it gives there (knownPrivateName), are
// looked for by those names; nothing else is found there. Whether the
// folder could be listed.
bool removeLeftovers (int folder, const juce::String& base, const juce::String& fileName)
{
    const auto start = base.toStdString();
    removeIfRegular (folder, start.c_str());
    std::vector<std::string> found;
    if (FolderCalls::listFolder (folder, ".", start, found) != 0)
    {
        for (int k = 0; k < privateNameTries; ++k)
            removePrivateFolder (folder, knownPrivateName (base, k).toRawUTF8(), fileName.toStdString());
        return false;
    }
    for (const auto& name : found)
    {
        if (FolderCalls::isSetAside (name, start))
        {
            removeIfRegular (folder, name.c_str());
            continue;
        }
        if (! isWritesName (name, start))
            continue;
        struct stat st {};
        if (statusIn (folder, name.c_str(), st) != 0)
            continue;
        if (S_ISREG (st.st_mode))
            removeIfRegular (folder, name.c_str());
        else if (S_ISDIR (st.st_mode) && isPrivateName (name, start))
            removePrivateFolder (folder, name.c_str(), fileName.toStdString());
    }
    return true;
}

// The attribute that keeps the file at name (the version read, status
// now) from being replaced or written whoever asks (chattr +i, +a):
// "immutable", "append-only", or null for none or not known. Asked of the
// version read held open, else of the file at name opened for reading
// (only a regular file, only the one looked at).
const char* protectingAttribute (int folder, const char* name, const FileStatus::Identity& read, const struct stat& now)
{
    FolderCalls::Descriptor opened;
    int fd = read.held != nullptr && read.held->isOpen() ? read.held->get() : -1;
    if (fd < 0)
    {
        struct stat info {};
        int o = -1;
        if (FolderCalls::openRegularForReading (folder, name, false, o, info) != 0 || o < 0)
            return nullptr;
        opened.reset (o);
        if (info.st_dev != now.st_dev || info.st_ino != now.st_ino)
            return nullptr;
        fd = o;
    }
    return FileStatus::protectingAttributeOf (fd);
}

// Why a settings file whose write permission was refused (accessError
// from access(), or 0 when only its mode bits lack one) is not written.
// access() answers for whatever was at the name at that moment, through a
// link, and another program may have put a pipe, a link or another file
// there since the status was read: what the name holds is looked at again,
// and only the version read itself, still there, is read-only (or another
// user's, when that user owns it and this one may not write it). A link is
// isLink, a folder, pipe or device notAFile, any other file (a hard link to
// another user's file put there included) changedMeanwhile, for the caller
// to read it again. A failure of access() other than a refusal says nothing
// of the permission: statusUnknown.
Result whyNotWritable (int folder, const juce::File& settingsFile, const FileStatus::Identity& read,
                       int accessError, SettingsFileLock& lock)
{
    struct stat now {};
    const int status = FileStatus::readIn (folder, settingsFile, now, false);
    if (status != 0 && status != ENOENT)
        return { Outcome::statusUnknown, status };
    if (status == 0 && S_ISLNK (now.st_mode))
        return { Outcome::isLink };
    if (status == 0 && ! S_ISREG (now.st_mode))
    {
        Result refused { Outcome::notAFile };
        refused.kind = FileStatus::kindOf (now.st_mode);
        return refused;
    }
    if (status == ENOENT || ! isVersionRead (now, read, true))
    {
        // (A folder moved away meanwhile says so first.)
        if (auto held = checkHold (lock); ! held.wasWritten())
            return held;
        return { Outcome::changedMeanwhile };
    }
    // An immutable or append-only file refuses everyone (root too, EPERM):
    // no write permission would help, and it is said as what it is.
    if (accessError == EPERM)
        if (const auto* attribute = protectingAttribute (folder, settingsFile.getFileName().toRawUTF8(), read, now))
        {
            Result refused { Outcome::cannotReplace, accessError };
            refused.kind = attribute;
            return refused;
        }
    // Another user's file: no permission of its own would help.
    if (accessError == EACCES && now.st_uid != ::getuid())
        return { Outcome::anotherUsers, accessError };
    if ((now.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return { Outcome::readOnly };
    if (isRefusal (accessError))
        return { Outcome::readOnly, accessError };
    return { Outcome::statusUnknown, accessError };
}

// The lock of the version read (see write()); held when there is no
// version, or none held open to lock. It is waited for until the change's
// deadline (the one its SettingsFileLock was taken with): one change waits
// once, whatever it waits for.
//
// Two kinds of lock, since flock and record locks do not see each other:
// an exclusive flock (what other writers of this version take first), and
// a shared open-file-description record lock, which works on the version
// read open for reading only, and which another program's POSIX record
// lock (fcntl, lockf) or open-file-description lock for writing then
// meets. Held, the record lock also asks whether anyone else holds a
// record lock of either kind on the file (a shared one too): that is
// waited for like the rest. Each is only tried, never waited on. Where
// the system refuses the record lock (a sandbox's filter, a file system
// without them), the flock holds alone and the query (the classic one,
// where the other is refused too) still sees another program's lock: one
// taken after it is not kept out (README names that window).
class VersionLock
{
public:
    VersionLock (const FileStatus::Identity& read, double deadline)
    {
        if (! read.exists || read.held == nullptr || ! read.held->isOpen())
            return;
        fd = read.held->get();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto end = juce::jmin (deadline, start + versionLockWaitMs.load());
        bool flocks = true, recordLocks = true;
        for (int pause = 1;; pause = juce::jmin (pause * 2, 10))
        {
            int error = flocks ? FolderCalls::lock (fd, LOCK_EX | LOCK_NB) : 0;
            // A file system that locks no such file: the other locks alone.
            if (error != 0 && error != EWOULDBLOCK)
            {
                flocks = false;
                error = 0;
            }
            flocked = flocks && error == 0;
            if (error == 0 && recordLocks)
            {
                error = FolderCalls::recordLock (fd, F_RDLCK);
                recordLocked = error == 0;
                // Refused (a file system that takes no record locks, a
                // sandbox's filter): the query still sees another's.
                if (error != EWOULDBLOCK)
                {
                    bool othersHold = false;
                    error = FolderCalls::recordLockHeld (fd, othersHold);
                    if (error == 0 && othersHold)
                        error = EWOULDBLOCK;
                }
                if (error != 0 && error != EWOULDBLOCK)
                {
                    // No record locks here at all (the flock alone).
                    letGoOfRecordLock();
                    recordLocks = false;
                    error = 0;
                }
            }
            if (error == 0)
                return;
            // Not all of it: let go of what was had while waiting.
            letGo();
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now >= end)
            {
                busy = true;
                return;
            }
            juce::Thread::sleep (juce::jlimit (1, pause, (int) std::ceil (end - now)));
        }
    }
    ~VersionLock() { letGo(); }
    VersionLock (const VersionLock&) = delete;
    VersionLock& operator= (const VersionLock&) = delete;

    bool isHeld() const noexcept { return ! busy; }

private:
    void letGoOfRecordLock()
    {
        if (recordLocked)
            FolderCalls::recordLock (fd, F_UNLCK);
        recordLocked = false;
    }
    void letGo()
    {
        letGoOfRecordLock();
        if (flocked)
            FolderCalls::lock (fd, LOCK_UN);
        flocked = false;
    }

    int fd = -1;
    bool flocked = false, recordLocked = false, busy = false;
};

} // namespace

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

    // The version read is locked (the file itself, held open since it was
    // read) while it is replaced: every writer locks the version it read
    // before it replaces it, so two writers of one version never both do,
    // whatever is done to the lock file meanwhile (where the lock file is
    // the only lock, removing it lets another saver in). One that waited
    // finds the file replaced, and its caller reads it again.
    // A lock held on it past the deadline is another program's (a backup
    // tool's shared lock, a host stalled while it saves): in use, not
    // changed.
    const VersionLock versionLock (read, lock.getDeadline());
    if (! versionLock.isHeld())
        return { Outcome::inUse };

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
    {
        Result refused { Outcome::notAFile };
        refused.kind = FileStatus::kindOf (st.st_mode);
        return refused;
    }
    // Another version than the one read: the change would drop what another
    // program put there. The caller reads it again. (A folder moved away
    // meanwhile says so first.)
    if (exists != read.exists || (exists && ! isVersionRead (st, read, true)))
    {
        if (auto held = checkHold (lock); ! held.wasWritten())
            return held;
        return { Outcome::changedMeanwhile };
    }
    if (exists)
    {
        // The user's own right to write (the real user, as access() asks),
        // and the mode bits (a privileged user may write anything).
        const int accessError = FolderCalls::accessAt (folder, name, W_OK, 0);
        if (accessError != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return whyNotWritable (folder, settingsFile, read, accessError, lock);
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

    // A folder that lets no name go: the private folder made below could
    // never be removed, nor the file replaced. Nothing is made where that
    // cannot be known either.
    const char* attribute = nullptr;
    if (const int unknown = FileStatus::protectionOf (folder, attribute))
    {
        Result refused { Outcome::statusUnknown, unknown };
        refused.inFolder = true;
        return refused;
    }
    if (attribute != nullptr)
    {
        Result refused { Outcome::cannotReplace, EPERM };
        refused.kind = attribute;
        refused.inFolder = true;
        return refused;
    }

    // What killed writes left behind goes. This write's new file is made
    // in a private folder of its own beside the settings file
    // ("<name>.saving-" and a random number, made exclusively), held open
    // with the file until the last check: every step on it goes through
    // those descriptors, so nothing another program does at any name in
    // the settings folder (nor another write: none shares the folder) is
    // ever written through, exchanged or removed as this write's file.
    // (Where the folder cannot be listed, under a name the next write
    // looks for.)
    const auto base = getTemporaryFile (settingsFile).getFileName();
    const bool listed = removeLeftovers (folder, base, nameText);
    juce::String privateName;
    int createError = EEXIST;
    // The folder's owner's from the start, and so is the new file in it (a
    // host run as root with the user's home, killed before it gave them
    // away, leaves the user nothing of root's). (Where the folder's status
    // cannot be read, as the process, which gives them away.)
    struct stat owner {};
    const bool ownerKnown = ::geteuid() == 0 && FileStatus::readOpen (folder, settingsFile.getParentDirectory(), owner) == 0;
    const auto asOwner = [&] (const std::function<int()>& make) { return ownerKnown ? FileStatus::makeAsOwnerOf (owner, make) : make(); };
    for (int attempt = 0; attempt < privateNameTries && createError == EEXIST; ++attempt)
    {
        privateName = listed ? base + "-" + FolderCalls::randomSuffix() : knownPrivateName (base, attempt);
        createError = asOwner ([&] { return FolderCalls::makeFolderAt (folder, privateName.toRawUTF8(), 0700); });
    }
    FolderCalls::Descriptor privateFolder, own;
    if (createError == 0)
    {
        int opened = -1;
        createError = FolderCalls::openAt (folder, privateName.toRawUTF8(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, opened);
        privateFolder.reset (opened);
        if (createError == 0)
        {
            // In use while locked (where the file system locks folders).
            FolderCalls::lock (opened, LOCK_EX | LOCK_NB);
            FileStatus::giveToOwnerOfOpen (opened, folder, settingsFile.getParentDirectory());
            int fd = -1;
            createError = asOwner ([&]
            { return FolderCalls::openAt (opened, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644, fd); });
            own.reset (fd);
        }
    }
    const auto temporaryFile = settingsFile.getSiblingFile (privateName).getChildFile (nameText);
    const int inside = privateFolder.get();
    // The private folder goes at the end, whatever happened (only while it
    // is this write's own, and only when it is empty then).
    const auto removePrivate = [&]
    {
        if (privateFolder.isOpen() && FolderCalls::names (folder, privateName.toRawUTF8(), inside) == 0)
            FolderCalls::removeAt (folder, privateName.toRawUTF8(), AT_REMOVEDIR);
    };
    if (! own.isOpen())
    {
        removePrivate();
        // The folder moved away (or removed) meanwhile says so first.
        if (auto held = checkHold (lock); ! held.wasWritten())
            return held;
        if (createError == EEXIST)
            return { Outcome::temporaryInTheWay, createError };
        return { isRefusal (createError) ? Outcome::folderNotWritable : Outcome::incomplete, createError };
    }
    const int fd = own.get();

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
            if (const int error = orFault (injected.changeOwner, [&] { return FolderCalls::changeOwner (fd, st.st_uid, (gid_t) -1); });
                error != 0 && ! keepsNoOwnerOrMode (error))
                return failed (Outcome::ownerNotKept, error);
        // The group only where this user may set it.
        if (made.st_gid != st.st_gid)
            [[maybe_unused]] const int ignored
                = orFault (injected.changeOwner, [&] { return FolderCalls::changeOwner (fd, (uid_t) -1, st.st_gid); });
        // After the owner: a change of owner may clear some bits. (Set-user
        // and set-group bits are not carried over.) Only a mode that differs
        // is set.
        if (FileStatus::readOpen (fd, temporaryFile, made) != 0 || (made.st_mode & 07777) != (st.st_mode & 0777))
            if (const int error = orFault (injected.changeMode, [&] { return FolderCalls::changeMode (fd, st.st_mode & 0777); });
                error != 0 && ! keepsNoOwnerOrMode (error))
                return failed (Outcome::incomplete, error);
        // Then the version read's access list, where it has one: a named
        // user or group keeps access, and the owning group is given no more
        // than the list gave it.
        if (read.held != nullptr && read.held->isOpen())
            keepAccessList (read.held->get(), fd, st.st_mode & 0777);
        return true;
    };
    const auto writeAll = [&]
    {
        auto* data = static_cast<const char*> (bytes.getData());
        size_t left = bytes.getSize();
        while (left > 0)
        {
            size_t n = 0;
            if (const int error = FolderCalls::writeSome (fd, data, left, n))
                return failed (Outcome::incomplete, error);
            if (n == 0)
                return failed (Outcome::incomplete, ENOSPC);
            data += n;
            left -= n;
        }
        if (const int error = FolderCalls::sync (fd))
            return failed (Outcome::incomplete, error);
        return true;
    };
    // Whether name holds this write's own file (held open: its inode number
    // names no other file meanwhile): 0 when it does, -1 when it holds
    // another or none (ENOENT in gone), else the error of its status.
    const auto ownAt = [&] (int in, const char* at, bool* gone = nullptr)
    {
        struct stat now {};
        const int status = statusIn (in, at, now);
        if (gone != nullptr)
            *gone = status == ENOENT;
        if (status == ENOENT || status == ENOTDIR)
            return -1;
        if (status != 0)
            return status;
        return now.st_dev == made.st_dev && now.st_ino == made.st_ino ? 0 : -1;
    };
    const auto holdsOwn = [&] (int in, const char* at) { return ownAt (in, at) == 0; };
    // Whether name holds the version read: the same file, size and
    // modification time (an exchange sets its change time anew), and the
    // bytes read (a rewrite in place that put the old size and time back,
    // right before the exchange, shows only there).
    const auto holdsVersionRead = [&] (int in, const char* at)
    {
        struct stat now {};
        return read.exists && statusIn (in, at, now) == 0 && isVersionRead (now, read, false)
               && (read.held == nullptr || FileStatus::holdsBytesOf (read.held->get(), read));
    };
    // Replaced only while the lock holds the folder and its lock file as
    // taken, and with this write's own temporary file.
    const auto stillOwn = [&]
    {
        if (auto held = checkHold (lock); ! held.wasWritten())
        {
            result = held;
            return false;
        }
        // (A status that cannot be read says nothing of a change.)
        const int there = ownAt (inside, name);
        return there == 0 || failed (there > 0 ? Outcome::statusUnknown : Outcome::changedMeanwhile, there > 0 ? there : 0);
    };
    // Whether the settings file is still the version read, change time
    // included (nothing at all was done to it).
    const auto unchanged = [&]
    {
        struct stat now {};
        const int nowStatus = FileStatus::readIn (folder, settingsFile, now, false);
        if (nowStatus != 0 && nowStatus != ENOENT)
            return failed (Outcome::statusUnknown, nowStatus);
        if (nowStatus == 0 ? isVersionRead (now, read, true) : ! read.exists)
            return true;
        failed (Outcome::changedMeanwhile, 0);
        if (auto held = checkHold (lock); ! held.wasWritten())
            result = held;
        return false;
    };
    const auto renameWith = [&] (unsigned int flags)
    {
        return orFault (flags != 0 ? injected.renameFlags : 0,
                        [&] { return FolderCalls::renameAt (inside, name, folder, name, flags); });
    };
    const auto failedRename = [&] (int error)
    {
        // The folder took the temporary file: a refusal here is the
        // settings file's own (append-only, immutable, another user's in a
        // folder with the sticky bit). A temporary file gone (ENOENT) was
        // removed by another program, which may have replaced the file
        // meanwhile: the caller reads it again.
        if (error == ENOENT)
            failed (Outcome::changedMeanwhile, 0);
        else
            failed (isRefusal (error) ? Outcome::cannotReplace : Outcome::incomplete, error);
        if (error == EPERM && exists)
            result.kind = protectingAttribute (folder, name, read, st);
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
            // once more right before a plain rename, its bytes too (where
            // the times do not show a write, only they do).
            // (The status last, the quickest look, which sees a file put at
            // the name; where the times hide a write, the bytes read last
            // see it, and only the status call follows them.)
            if (read.exists && read.held != nullptr && ! FileStatus::holdsBytesOf (read.held->get(), read))
            {
                // Written into unseen by the times (unchanged() says so of
                // any change the status does show).
                if (unchanged())
                    failed (Outcome::changedMeanwhile, 0);
                return false;
            }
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

        // Exchanged. Another program may have acted since: only what the
        // names hold now, compared with the files held open, decides.
        if (! holdsOwn (folder, name))
        {
            // Another program's file was put at the settings file's place
            // since (renamed over this write's own): it stays there. The
            // version read, now in the private folder, goes only while it
            // is still that version; the caller reads the other program's
            // file and makes the change on it.
            if (holdsVersionRead (inside, name))
                FolderCalls::removeAt (inside, name, 0);
            return failed (Outcome::changedMeanwhile, 0);
        }
        struct stat out {};
        const int outStatus = statusIn (inside, name, out);
        if (outStatus == ENOENT || (outStatus == 0 && holdsVersionRead (inside, name)))
        {
            // What came out is the version read: this write's file is in
            // place, and the version read goes.
            if (outStatus == 0)
                FolderCalls::removeAt (inside, name, 0);
            return true;
        }
        // What came out is another program's file, put at the settings
        // file's place between the last check and the exchange, or the
        // version read rewritten in place meanwhile: exchanged
        // back while the settings name still holds this write's own file, so
        // that it is whole at its place again.
        if (holdsOwn (folder, name) && renameWith (RENAME_EXCHANGE) == 0 && holdsOwn (inside, name))
            FolderCalls::removeAt (inside, name, 0);
        return failed (Outcome::changedMeanwhile, 0);
    };

    bool whole = keepOwnerAndMode();
    if (whole)
    {
        const HeldFileSizeSignal held;
        whole = writeAll();
    }
    if (whole)
        whole = stillOwn() && replace();

    if (! whole)
    {
        // Removed only while it is this write's own.
        if (holdsOwn (inside, name))
            FolderCalls::removeAt (inside, name, 0);
        removePrivate();
        return result;
    }
    removePrivate();

    runHook (&Hooks::afterReplacing);

    // The new entry lasts through a power cut. (A folder held open for its
    // path only cannot be synced, and some file systems sync no folders:
    // the file is whole either way.)
    if (const int error = orFault (injected.folderSync, [&] { return FolderCalls::sync (folder); });
        error != 0 && error != EBADF && error != EINVAL && error != EOPNOTSUPP)
        return notKnownSaved (Outcome::incomplete, error);

    // Done only when the settings folder's path still names the folder
    // written into, the lock is still held, and the settings file is still
    // this write's own.
    if (auto held = checkHold (lock); ! held.wasWritten())
        return notKnownSaved (held.outcome, held.error);
    // Removed (ENOENT) or replaced by another program; or not known, where
    // the status cannot be read.
    bool gone = false;
    if (const int there = ownAt (folder, name, &gone); there > 0)
        return notKnownSaved (Outcome::statusUnknown, there);
    else if (there != 0)
        return notKnownSaved (Outcome::changedMeanwhile, gone ? ENOENT : 0);
    if (const int error = own.reset())
        return notKnownSaved (Outcome::incomplete, error);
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
