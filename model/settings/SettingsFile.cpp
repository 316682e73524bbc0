#include "model/settings/SettingsFile.h"

#include "model/settings/FileStatus.h"
#include "model/settings/FolderCalls.h"
#include "model/settings/SafeXmlReader.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileScreen.h"
#include "model/settings/SettingsFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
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
using FolderCalls::Descriptor;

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
    move.failure = {};
    move.error = 0;
    return move;
}

// Done, with what could not be done after (the old file left beside the
// new one): the new one is used all the same.
SettingsFileMove done (SettingsFileMove move, SettingsFileMove::Outcome outcome, const juce::String& left = {},
                       int error = 0)
{
    move.outcome = outcome;
    move.failure = left;
    move.error = error;
    return move;
}

// What this file system cannot do (rather than what is wrong with the
// files): the move goes on another way.
bool isUnsupported (int error)
{
    return error == EXDEV || error == EINVAL || error == EPERM || error == ENOSYS || error == EOPNOTSUPP
           || error == EMLINK;
}

bool sameFile (const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The two folders of a move, each open once, and the settings file's name
// in them (the same in both).
struct Folders
{
    int from = -1, to = -1;
    juce::File fromPath, toPath;
    juce::String name;
    bool toListed = true; // whether the new folder can be listed
    const char* fileName() const { return name.toRawUTF8(); }
};

// A rename that never replaces, and a hard link (tests make them fail).
int renameNoReplace (int fromFolder, const char* from, int toFolder, const char* to)
{
    // (Another file system, EXDEV, is met only between the two folders.)
    if (const int error = injectedFailures().rename; error != 0 && (error != EXDEV || fromFolder != toFolder))
        return error;
    return FolderCalls::renameAt (fromFolder, from, toFolder, to, RENAME_NOREPLACE);
}

int hardLink (int fromFolder, const char* from, int toFolder, const char* to)
{
    const auto injectedNow = injectedFailures();
    if (injectedNow.link != 0)
        return injectedNow.link;
    if (injectedNow.rename == EXDEV && fromFolder != toFolder) // nor links across file systems
        return EXDEV;
    return FolderCalls::linkAt (fromFolder, from, toFolder, to, 0);
}

// A hard link at the settings name in the new folder of the very file held
// (an O_PATH descriptor of the old file), never of what is at the old name
// by now: through the descriptor's own entry in /proc, followed, which
// needs no privilege (a link by the descriptor itself, AT_EMPTY_PATH, needs
// CAP_DAC_READ_SEARCH). ENOENT: the file held has no name left (removed,
// or another file renamed over it); without /proc, ENOSYS.
int linkHeld (const Folders& f, int held)
{
    const auto injectedNow = injectedFailures();
    if (injectedNow.link != 0)
        return injectedNow.link;
    if (injectedNow.rename == EXDEV) // nor links across file systems
        return EXDEV;
    const int error = FolderCalls::linkAt (AT_FDCWD, FolderCalls::entryOf (held).c_str(), f.to, f.fileName(), AT_SYMLINK_FOLLOW);
    if (error != ENOENT)
        return error;
    struct stat now {};
    if (FolderCalls::statusOf (held, now) == 0 && now.st_nlink > 0)
        return ENOSYS; // a name of it is left: no /proc to link it through
    return ENOENT;
}

// Removes name from folder only while it is the file held open as fd: never
// what another program put at that name meanwhile.
int removeOwn (int folder, const char* name, int fd)
{
    const int error = FolderCalls::removeOnlyIfHeld (folder, name, fd);
    return error == ESTALE ? ENOENT : error;
}

// Syncs the folder's entries to the disk. A folder held for its path only
// (EBADF), or a file system that syncs no folders, has nothing more to do.
int syncFolder (int folder)
{
    const int error = FolderCalls::sync (folder);
    return error == EINVAL || error == EBADF || error == EOPNOTSUPP || error == EROFS ? 0 : error;
}

juce::String movingPrefix (const juce::String& name)
{
    return name + ".moving-";
}

// How many names the copy tries.
constexpr int copyNameTries = 9;

// The k-th of the names the copy is given in a new folder that cannot be
// listed ("<name>.moving-" and 16 hex digits, the number k): names the
// next start finds there without listing it.
juce::String knownCopyName (const juce::String& name, int k)
{
    return movingPrefix (name) + FolderCalls::numberedSuffix (k);
}

// The regular files a killed move left in the folder ("<name>.moving-*"),
// removed under the lock; where the folder cannot be listed, at the names
// the copy is given there (knownCopyName). (Nothing else of that name is
// touched: a folder, a link or a pipe is not the move's.) Whether the
// folder could be listed.
bool removeLeftovers (int folder, const juce::String& name)
{
    const auto isRegular = [] (const struct stat& st) { return S_ISREG (st.st_mode); };
    std::vector<std::string> found;
    if (FolderCalls::listFolder (folder, ".", movingPrefix (name).toStdString(), found) != 0)
    {
        for (int k = 0; k < copyNameTries; ++k)
            FolderCalls::removeOnlyIf (folder, knownCopyName (name, k).toRawUTF8(), isRegular);
        return false;
    }
    for (const auto& leftover : found)
        FolderCalls::removeOnlyIf (folder, leftover.c_str(), isRegular);
    return true;
}

// Puts the whole copy at temporary (held open as held) at the settings
// name without replacing anything: a rename that never replaces, else a
// hard link (and the temporary name's removal). Where the file system does
// neither (FAT through FUSE), a plain rename right after the name was found
// missing, as every writer there does: under the folder's lock no saver
// can come between. 0 when placed; EEXIST when another file is at the name.
int placeCopy (const Folders& f, const char* temporary, int held)
{
    const auto stillOwn = [&] { return FolderCalls::names (f.to, temporary, held) == 0; };
    if (! stillOwn())
        return ENOENT;
    int error = renameNoReplace (f.to, temporary, f.to, f.fileName());
    if (error == 0 || error == EEXIST || ! isUnsupported (error))
        return error;
    error = hardLink (f.to, temporary, f.to, f.fileName());
    if (error == 0)
    {
        removeOwn (f.to, temporary, held);
        return 0;
    }
    if (error == EEXIST || ! isUnsupported (error))
        return error;
    struct stat there {};
    const int status = FolderCalls::statusAt (f.to, f.fileName(), there, AT_SYMLINK_NOFOLLOW);
    if (status == 0)
        return EEXIST;
    if (status != ENOENT)
        return status;
    if (! stillOwn())
        return ENOENT;
    return FolderCalls::renameAt (f.to, temporary, f.to, f.fileName(), 0);
}

// What the old name holds now against the version copied (the file held
// open as held).
enum class OldFile
{
    version, // that file, nothing done to it (its change time included)
    changed, // that file, written to (a rewrite in place shows in the change time even when it put the old size and modification time back)
    replaced, // another file, or something else
    removed  // nothing
};

OldFile oldFileNow (const Folders& f, int held, const FileStatus::Identity& version)
{
    struct stat now {};
    const int status = FileStatus::readIn (f.from, f.fromPath.getChildFile (f.name), now, false);
    if (status == ENOENT || status == ENOTDIR)
        return OldFile::removed;
    if (status != 0 || FolderCalls::names (f.from, f.fileName(), held) != 0)
        return OldFile::replaced;
    return FileStatus::Identity::of (now) == version ? OldFile::version : OldFile::changed;
}

// What is at the old name in place of the file looked at (expected), in
// words ("a directory", "another user's file"), from its status now.
juce::String kindInPlaceOf (const struct stat& now, const struct stat& expected)
{
    if (const auto* kind = FileStatus::kindOf (now.st_mode))
        return kind;
    return now.st_uid != expected.st_uid ? "another user's file" : "another file";
}

// What became of the old file (expected), once the old name no longer
// holds it, for "the old file was ... while it was moved": "removed", or
// "replaced by" what is there now.
juce::String whatBecameOfOld (const Folders& f, const struct stat& expected)
{
    struct stat now {};
    const int status = FolderCalls::statusAt (f.from, f.fileName(), now, AT_SYMLINK_NOFOLLOW);
    if (status == ENOENT || status == ENOTDIR)
        return "removed";
    if (status != 0)
        return "replaced";
    return "replaced by " + kindInPlaceOf (now, expected);
}

// What became of the move's own copy, once name no longer holds it.
juce::String whatBecameOfCopy (int folder, const char* name)
{
    struct stat now {};
    const int status = FolderCalls::statusAt (folder, name, now, AT_SYMLINK_NOFOLLOW);
    return status == ENOENT || status == ENOTDIR ? "the copy was removed while it was written"
                                                 : "the copy was replaced while it was written";
}

// Copies the old regular file, the one held (an O_PATH descriptor) as
// heldOld, with the status looked at through it, into the new folder (see
// moveSettingsFile).
SettingsFileMove copy (SettingsFileMove move, const Folders& f, int heldOld, const struct stat& looked)
{
    // The old file, read once from one descriptor, held open to the end: a
    // regular file within the size a settings file is read at (a larger one
    // would not be read at either place). Only while the old name still
    // holds the very file looked at is it copied, and then from that file
    // itself, reopened through the descriptor that holds it (by the old
    // name only where /proc cannot, and only that very file): a file
    // removed meanwhile, or a folder, a pipe or another user's file put
    // there, is left where it is, and said.
    if (const int held = FolderCalls::names (f.from, f.fileName(), heldOld))
        return held > 0 ? notMoved (move, "the old file's status could not be read", held)
                        : notMoved (move, "the old file was " + whatBecameOfOld (f, looked) + " while it was moved", 0);
    int inFd = -1;
    struct stat old {};
    if (const int error = FolderCalls::reopenForReading (heldOld, f.from, f.fileName(), false, inFd, old))
        return error == ESTALE ? notMoved (move, "the old file was " + whatBecameOfOld (f, looked) + " while it was moved", 0)
                               : notMoved (move, "the old file could not be opened", error);
    const Descriptor in (inFd);
    if (! in.isOpen() || ! sameFile (old, looked))
        return notMoved (move, "the old file was replaced by " + kindInPlaceOf (old, looked) + " while it was moved", 0);
    if (const int error = FileStatus::readOpen (in.get(), move.from, old))
        return notMoved (move, "the old file's status could not be read", error);
    if (old.st_size > SettingsFileScreen::maximumFileBytes)
        return notMoved (move, "the old file is too large to be a settings file", 0);
    const auto version = FileStatus::Identity::of (old);
    juce::MemoryBlock bytes ((size_t) old.st_size + 1);
    size_t size = 0;
    if (const int error = FileStatus::readToEnd (in.get(), bytes, size, bytes.getSize()))
        return notMoved (move, "the old file could not be read", error);
    if (size == bytes.getSize())
        return notMoved (move, "the old file grew while it was read", 0);

    // A file-size limit would end the process part-way.
    struct rlimit limit {};
    if (::getrlimit (RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && (rlim_t) size > limit.rlim_cur)
        return notMoved (move, "the copy could not be written", EFBIG);

    // The copy's own temporary name: made exclusively, never through a
    // link; made as the new folder's owner (a host run as root with the
    // user's home, ended before it gave the copy away, leaves the user
    // nothing of root's). Where the folder cannot be listed, under a name
    // the next start looks for.
    juce::String temporaryName;
    int outFd = -1;
    for (int attempt = 0; outFd < 0; ++attempt)
    {
        temporaryName = f.toListed ? movingPrefix (f.name) + FolderCalls::randomSuffix() : knownCopyName (f.name, attempt);
        const int error = FileStatus::makeAsOwnerOfOpen (f.to, f.toPath, [&]
        {
            return FolderCalls::openAt (f.to, temporaryName.toRawUTF8(),
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600, outFd);
        });
        if (error == EEXIST && attempt + 1 < copyNameTries)
            continue;
        if (error != 0)
            return notMoved (move, "the copy could not be created", error);
    }
    const auto* temporary = temporaryName.toRawUTF8();
    Descriptor out (outFd);
    // The copy is held open from its making to the end: by the descriptor
    // written with, then by the one it is read back through.
    Descriptor back;
    const auto heldCopy = [&] { return back.isOpen() ? back.get() : out.get(); };
    const auto fail = [&] (const juce::String& what, int error)
    {
        removeOwn (f.to, temporary, heldCopy());
        return notMoved (move, what, error);
    };
    struct stat own {};
    if (const int error = FolderCalls::statusOf (out.get(), own))
        return fail ("the copy's status could not be read", error);

    // The old file's owner (a host run as root with the user's home) and
    // mode. This copy was made here: nothing else is given away. A file
    // system that keeps no owner or mode goes on without.
    // (A file system that keeps no permissions, exFAT with a fixed mask,
    // refuses with EPERM even the owner of the file.)
    const auto unkept = [] (int error)
    { return error != 0 && error != ENOSYS && error != EOPNOTSUPP && error != EPERM; };
    if ((old.st_uid != own.st_uid || old.st_gid != own.st_gid) && ::geteuid() == 0)
        if (const int error = FolderCalls::changeOwner (out.get(), old.st_uid, old.st_gid); unkept (error))
            return fail ("the copy could not be given the old file's owner", error);
    if ((old.st_mode & 0777) != (own.st_mode & 0777))
        if (const int injectedMode = injectedFailures().mode,
            error = injectedMode != 0 ? injectedMode : FolderCalls::changeMode (out.get(), old.st_mode & 0777);
            unkept (error))
            return fail ("the copy could not be given the old file's permissions", error);
    // And its access list, where it has one (never a wider group than it gave).
    SettingsFileWriter::keepAccessList (in.get(), out.get(), old.st_mode & 0777);

    const auto* data = static_cast<const char*> (bytes.getData());
    if (const int error = injectedFailures().copy)
        return fail ("the copy could not be written", error);
    for (size_t written = 0; written < size;)
    {
        size_t n = 0;
        if (const int error = FolderCalls::writeSome (out.get(), data + written, size - written, n))
            return fail ("the copy could not be written", error);
        if (n == 0)
            return fail ("the copy could not be written", ENOSPC);
        written += n;
    }
    if (const int error = FolderCalls::sync (out.get()))
        return fail ("the copy could not be written", error);

    // What the disk gives back is what was read: through a fresh open of
    // the temporary name, while it is still the copy (some FUSE file systems
    // give zeros back through the descriptor written with).
    if (const int held = FolderCalls::names (f.to, temporary, out.get()))
        return fail (held > 0 ? juce::String ("the copy's status could not be read") : whatBecameOfCopy (f.to, temporary),
                     held > 0 ? held : 0);
    // (Opened for reading only as a regular file: a pipe put at the name
    // is never opened.)
    int backFd = -1;
    struct stat reopened {};
    if (const int error = FolderCalls::openRegularForReading (f.to, temporary, false, backFd, reopened))
    {
        const bool gone = error == ENOENT || error == ESTALE;
        return fail (gone ? whatBecameOfCopy (f.to, temporary) : juce::String ("the copy could not be read back"),
                     gone ? 0 : error);
    }
    back.reset (backFd);
    if (! back.isOpen() || ! sameFile (reopened, own))
    {
        back.reset();
        return fail ("the copy was replaced while it was written", 0);
    }
    juce::MemoryBlock readBack (size + 1);
    size_t got = 0;
    if (const int error = FileStatus::readToEnd (back.get(), readBack, got, readBack.getSize()))
        return fail ("the copy could not be read back", error);
    if (got != size || std::memcmp (readBack.getData(), data, size) != 0)
        return fail ("the copy did not read back as the old file", EIO);
    // A write that the disk turns down late (a network file system) says
    // so at the close.
    if (const int error = out.reset())
        return fail ("the copy could not be written", error);

    // Put in place, never over anything.
    const int placed = placeCopy (f, temporary, back.get());
    if (placed == EEXIST)
    {
        // Another file came meanwhile: that one is used.
        removeOwn (f.to, temporary, back.get());
        return nothingMoved (move);
    }
    if (placed != 0)
        return fail (placed == ENOENT ? whatBecameOfCopy (f.to, temporary) : juce::String ("the copy could not be put in place"),
                     placed == ENOENT ? 0 : placed);
    // Once the name no longer holds the copy (another program renamed its
    // own settings file over it, a sync tool restoring the folder), what
    // is there stays and is used, and the old file stays too: nothing is
    // ever moved away from the settings name.
    if (FolderCalls::names (f.to, f.fileName(), back.get()) != 0)
        return nothingMoved (move);
    // Undoes the placing: the copy leaves the settings name, only while the
    // name holds it.
    const auto withdraw = [&] (const juce::String& what, int error)
    {
        removeOwn (f.to, f.fileName(), back.get());
        return notMoved (move, what, error);
    };
    if (const int error = syncFolder (f.to))
        return withdraw ("the new folder could not be synced", error);

    // The old file goes only while the new name holds the copy and the old
    // one is still the version copied. One changed meanwhile (an earlier
    // version of the plug-in saving there) is newer than the copy: the
    // copy goes, and the old file is read where it is.
    if (FolderCalls::names (f.to, f.fileName(), back.get()) != 0)
        return nothingMoved (move); // replaced meanwhile: what is there is used; the old file stays
    switch (oldFileNow (f, in.get(), version))
    {
        case OldFile::version: break;
        case OldFile::changed: return withdraw ("the old file was changed while it was copied", 0);
        case OldFile::replaced: return withdraw ("the old file was " + whatBecameOfOld (f, old) + " while it was copied", 0);
        case OldFile::removed: return withdraw ("the old file was removed while it was copied", 0);
    }
    // Removed only while it is still that version: looked at once more
    // after it was renamed aside (which sets its change time anew, and on
    // FAT through FUSE its modification time too: its bytes tell then), so
    // that neither a file another program put in its place nor one it wrote
    // into meanwhile is ever the one removed.
    struct stat copied {};
    if (const int error = FolderCalls::statusOf (in.get(), copied))
        return withdraw ("the old file's status could not be read", error);
    auto copiedVersion = version;
    copiedVersion.bytes = std::make_shared<const juce::MemoryBlock> (bytes.getData(), size);
    const int removed = FolderCalls::removeOnlyIf (f.from, f.fileName(), [&] (const struct stat& there)
    {
        return there.st_dev == copied.st_dev && there.st_ino == copied.st_ino && there.st_size == version.size
               && FileStatus::holdsBytesOf (in.get(), copiedVersion);
    });
    if (removed == ESTALE)
    {
        // Something else than the version copied was at the old name: the
        // file copied itself, written to (changed), or another file put
        // there (replaced), which is where it was again.
        if (FolderCalls::names (f.from, f.fileName(), in.get()) == 0)
            return withdraw ("the old file was changed while it was copied", 0);
        struct stat now {};
        const int status = FolderCalls::statusAt (f.from, f.fileName(), now, AT_SYMLINK_NOFOLLOW);
        return withdraw ("the old file was replaced" + (status == 0 ? " by " + kindInPlaceOf (now, old) : juce::String())
                             + " while it was copied",
                         0);
    }
    if (removed != 0 && removed != ENOENT)
    {
        // Two copies are better than none: the new one is whole and is
        // used; the old one stays as it was.
        return done (move, SettingsFileMove::Outcome::copied,
                     "the old file could not be removed after copying, and is left as it was", removed);
    }
    syncFolder (f.from);
    return done (move, SettingsFileMove::Outcome::copied);
}

// Why nothing is moved into a new folder marked with this attribute
// ("append-only", "immutable").
juce::String protectedFolder (const char* attribute)
{
    return "the new folder is marked " + juce::String (attribute != nullptr ? attribute : "append-only")
           + " (a folder attribute that forbids replacing or removing anything in it), so nothing is moved into it";
}

// Why nothing is moved into a new folder whose attributes cannot be read.
juce::String attributesUnknown()
{
    return "the new folder's attributes (append-only, immutable) cannot be read, so nothing is moved into it";
}

juce::String removingPrefix (const juce::String& name)
{
    return name + ".removing-";
}

// A regular file at name in folder, open for reading (never followed,
// never waited for), with its status; an empty descriptor otherwise. What
// is there is looked at first through a descriptor that opens nothing: a
// pipe (another program's writer waiting on it) or a device is never
// opened.
Descriptor openRegular (int folder, const char* name, struct stat& status)
{
    int fd = -1;
    if (FolderCalls::openRegularForReading (folder, name, false, fd, status) != 0)
        return {};
    return Descriptor (fd);
}

// The element an XML value holds, read as safely as the file it is in;
// null for a value that is no element.
std::unique_ptr<juce::XmlElement> elementOf (const juce::String& value)
{
    if (! value.trimCharactersAtStart (" \t\n\r").startsWithChar ('<')) // what SafeXmlReader allows before the root, in any locale
        return {};
    const auto text = value.toStdString();
    return SafeXmlReader::parse (text.data(), text.size(), SettingsFileScreen::maximumNesting,
                                 SettingsFileScreen::maximumXmlElements,
                                 { SettingsFileScreen::maximumAttributesPerElement, SettingsFileScreen::maximumXmlAttributes,
                                   SettingsFileScreen::maximumAttributeNames });
}

// What one child of an element is, as text.
std::string textOf (const juce::XmlElement& child)
{
    if (child.isTextElement())
        return "text:" + child.getText().toStdString();
    return child.toString (juce::XmlElement::TextFormat().withoutHeader()).toStdString();
}

// Whether the settings file's value holds all that an earlier version's
// value (had) holds: the same text; or both elements of one tag, every
// attribute of had's there with its value, and every child of had's there
// at least as many times (a preset the settings file holds twice counts
// twice). Names compare byte for byte, in no locale.
bool holdsAllOf (const juce::String& has, const juce::String& had)
{
    if (has == had)
        return true;
    const auto earlier = elementOf (had), now = elementOf (has);
    if (earlier == nullptr || now == nullptr || earlier->getTagName() != now->getTagName())
        return false;
    for (int i = 0; i < earlier->getNumAttributes(); ++i)
    {
        bool found = false;
        for (int j = 0; j < now->getNumAttributes() && ! found; ++j)
            found = now->getAttributeName (j) == earlier->getAttributeName (i)
                    && now->getAttributeValue (j) == earlier->getAttributeValue (i);
        if (! found)
            return false;
    }
    std::map<std::string, int> present;
    for (const auto* child : now->getChildIterator())
        ++present[textOf (*child)];
    for (const auto* child : earlier->getChildIterator())
        if (--present[textOf (*child)] < 0)
            return false;
    return true;
}

// Whether the settings (values) hold every value of an earlier version
// (earlier): each key of it, byte for byte, with a value that holds all
// its value holds.
bool holdsEveryValueOf (const juce::StringPairArray& values, const juce::StringPairArray& earlier)
{
    const auto& keys = values.getAllKeys();
    for (int i = 0; i < earlier.size(); ++i)
    {
        const int at = keys.indexOf (earlier.getAllKeys()[i], false);
        if (at < 0 || ! holdsAllOf (values.getAllValues()[at], earlier.getAllValues()[i]))
            return false;
    }
    return true;
}

// Finishes what a move killed half-way left, under the new folder's lock,
// once the new place holds a settings file: a file it had set aside to be
// removed ("<name>.removing-" and 16 hex digits, in either folder), and
// the old file where the move was killed before removing it. The old file
// goes only when it is the settings file itself (a second name of it) or
// holds its very bytes. A file set aside goes then too, or when it holds
// nothing the settings file lacks: it reads as a settings file, and the
// settings file holds each of its values (see holdsEveryValueOf): a copy
// withdrawn because the old file was changed meanwhile (an earlier version
// of the plug-in saving there) holds fewer presets than the settings file
// moved since. Each is read once, judged by those bytes, and removed only
// while it still holds them, looked at again once set aside
// (FolderCalls::removeOnlyIf): nothing that holds more than the settings
// file, or does not read, is ever removed.
// A symbolic link is moved as a link made anew at the new place, then the
// old one set aside and removed: a move killed in between leaves the old
// link under its set-aside name. It goes once the settings name is a link
// that leads to the same regular file (it holds nothing the settings file
// lacks), only while it is still that link.
void finishSetAsideLinks (const Folders& f)
{
    struct stat settings {}, led {};
    if (FolderCalls::statusAt (f.to, f.fileName(), settings, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISLNK (settings.st_mode)
        || FolderCalls::statusAt (f.to, f.fileName(), led, 0) != 0 || ! S_ISREG (led.st_mode))
        return;
    for (const int folder : { f.from, f.to })
    {
        std::vector<std::string> set;
        if (folder < 0 || FolderCalls::listFolder (folder, ".", removingPrefix (f.name).toStdString(), set) != 0)
            continue;
        for (const auto& name : set)
        {
            struct stat link {}, leadsTo {};
            if (! FolderCalls::isSetAside (name, f.name.toStdString())
                || FolderCalls::statusAt (folder, name.c_str(), link, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISLNK (link.st_mode)
                || FolderCalls::statusAt (folder, name.c_str(), leadsTo, 0) != 0 || ! sameFile (leadsTo, led))
                continue;
            FolderCalls::removeOnlyIf (folder, name.c_str(), [&] (const struct stat& there)
                                       { return S_ISLNK (there.st_mode) && sameFile (there, link); });
        }
    }
    // A move killed after it made the new link and before it set the old
    // one aside leaves the old link at the old name: it goes too when it
    // leads to the same regular file, while it is still that link, and only
    // where it is that move's (there before the settings name's link was
    // made: its change time no later). A link put at the old place after
    // the move (a dotfile manager making its links again) is not the
    // plug-in's, and stays.
    struct stat oldLink {}, oldLed {};
    const auto notLater = [] (const timespec& a, const timespec& b)
    { return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec); };
    if (f.from >= 0 && FolderCalls::statusAt (f.from, f.fileName(), oldLink, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK (oldLink.st_mode) && notLater (oldLink.st_ctim, settings.st_ctim)
        && FolderCalls::statusAt (f.from, f.fileName(), oldLed, 0) == 0 && sameFile (oldLed, led))
        FolderCalls::removeOnlyIf (f.from, f.fileName(), [&] (const struct stat& there)
                                   { return S_ISLNK (there.st_mode) && sameFile (there, oldLink); });
}

void finishKilledMove (const Folders& f)
{
    finishSetAsideLinks (f);
    struct stat settings {};
    const auto current = openRegular (f.to, f.fileName(), settings);
    if (! current.isOpen() || settings.st_size > SettingsFileScreen::maximumFileBytes)
        return;
    // The bytes of an open regular file within the size a settings file is
    // read at; null when they cannot be read whole.
    const auto bytesOf = [] (int fd, const struct stat& st) -> std::shared_ptr<const juce::MemoryBlock>
    {
        if (st.st_size > SettingsFileScreen::maximumFileBytes || FolderCalls::seekTo (fd, 0) != 0)
            return {};
        juce::MemoryBlock bytes ((size_t) st.st_size + 1);
        size_t size = 0;
        if (FileStatus::readToEnd (fd, bytes, size, bytes.getSize()) != 0 || size == bytes.getSize())
            return {};
        bytes.setSize (size);
        return std::make_shared<const juce::MemoryBlock> (std::move (bytes));
    };
    const auto wanted = bytesOf (current.get(), settings);
    if (wanted == nullptr)
        return;
    // The settings file's values, read when first needed.
    std::optional<SettingsFileScreen::Contents> values;
    const auto finish = [&] (int folder, const char* name, bool setAside)
    {
        struct stat found {};
        const auto candidate = openRegular (folder, name, found);
        if (! candidate.isOpen() || (sameFile (found, settings) && folder == f.to && std::strcmp (name, f.fileName()) == 0))
            return;
        FileStatus::Identity judged;
        if (! sameFile (found, settings))
        {
            judged.bytes = bytesOf (candidate.get(), found);
            if (judged.bytes == nullptr)
                return;
            if (*judged.bytes != *wanted)
            {
                if (! setAside)
                    return;
                if (! values)
                    values = SettingsFileScreen::readData (wanted->getData(), wanted->getSize());
                const auto earlier = SettingsFileScreen::readData (judged.bytes->getData(), judged.bytes->getSize());
                if (values->verdict != SettingsFileScreen::Verdict::accepted
                    || earlier.verdict != SettingsFileScreen::Verdict::accepted
                    || ! holdsEveryValueOf (values->values, earlier.values))
                    return;
            }
        }
        // (Another name of the settings file holds its very bytes, whatever
        // it holds; any other file only the bytes judged, looked at once set
        // aside: the setting aside may give it a new modification time, as
        // FAT through FUSE does.)
        FolderCalls::removeOnlyIf (folder, name, [&] (const struct stat& there)
        {
            return sameFile (there, found) && there.st_size == found.st_size
                   && (sameFile (found, settings) || FileStatus::holdsBytesOf (candidate.get(), judged));
        });
    };
    for (const int folder : { f.from, f.to })
    {
        std::vector<std::string> set;
        if (folder >= 0 && FolderCalls::listFolder (folder, ".", removingPrefix (f.name).toStdString(), set) == 0)
            for (const auto& name : set)
                if (FolderCalls::isSetAside (name, f.name.toStdString()))
                    finish (folder, name.c_str(), true);
    }
    if (f.from >= 0)
        finish (f.from, f.fileName(), false);
}

// Moves the old regular file, held (an O_PATH descriptor) as held with the
// status read through it, within one file system by a hard link of that
// very file and the old name's removal; where no link can be made, copies
// it. A link moves nothing, so a file another program puts at the old name
// at that moment stays there; and the old name is never renamed, nor
// linked by its name: either would move whatever is at the name then (a
// folder, a pipe, a link, another user's file, given the number of the
// file looked at).
SettingsFileMove moveFile (SettingsFileMove move, const Folders& f, int held, const struct stat& old)
{
    const int error = linkHeld (f, held);
    if (error == 0)
    {
        // Another program's file renamed over the link meanwhile stays and
        // is used.
        if (FolderCalls::names (f.to, f.fileName(), held) != 0)
            return nothingMoved (move);
        syncFolder (f.to);
        // The old name goes while it is still a name of the file linked.
        if (const int removed = removeOwn (f.from, f.fileName(), held); removed != 0 && removed != ENOENT)
            return done (move, SettingsFileMove::Outcome::moved,
                         "the old name could not be removed after linking, and is left as it was", removed);
        syncFolder (f.from);
        return done (move, SettingsFileMove::Outcome::moved);
    }
    // Another file at the new place is used.
    if (error == EEXIST)
        return nothingMoved (move);
    // The file looked at has no name left: removed meanwhile (perhaps to be
    // made again), or replaced. Nothing moved: the old place is read where
    // it is, and looked at again later.
    if (error == ENOENT)
        return notMoved (move, "the old file was " + whatBecameOfOld (f, old) + " while it was moved", 0);
    // No link (another file system, one without hard links, a refusal): the
    // file held is copied, only while the old name still holds it.
    return copy (move, f, held, old);
}

// The old link and where it leads, for the user: a relative target as the
// system resolves it from the old folder.
juce::String linkedTo (const Folders& f)
{
    return "the old settings file is a symbolic link to "
           + FileStatus::describeLinkTarget (f.fromPath.getChildFile (f.name));
}

// Moves a symbolic link that leads to a regular file: a link at the new
// place that leads to the same file (its target re-expressed from the new
// folder), then the old link's removal.
// The link is the one held (an O_PATH descriptor of the link itself, with
// its status link): its target is read from that descriptor, and followed
// from the old folder.
SettingsFileMove moveLink (SettingsFileMove move, const Folders& f, int held, const struct stat& link)
{
    std::string target;
    if (const int error = FolderCalls::readLinkAt (held, "", target))
        return notMoved (move, "the old settings file's link could not be read", error);
    if (target.empty())
        return notMoved (move, "the old settings file's link could not be read", ENOENT);
    if (const int there = FolderCalls::names (f.from, f.fileName(), held))
        return there > 0 ? notMoved (move, "the old settings file's status cannot be read", there)
                         : notMoved (move, "the old settings file was " + whatBecameOfOld (f, link) + " while it was moved", 0);

    // Where it leads, from the old folder.
    struct stat led {};
    const int status = FolderCalls::statusAt (f.from, target.c_str(), led, 0);
    if (status == ENOENT || status == ENOTDIR)
        return notMoved (move, linkedTo (f) + ", which does not exist (a drive that is not mounted?)", 0);
    if (status == ELOOP)
        return notMoved (move, linkedTo (f) + ", which leads round in a loop", 0);
    if (status != 0)
        return notMoved (move, linkedTo (f) + ", whose status cannot be read", status);
    if (const auto* kind = FileStatus::kindOf (led.st_mode))
        return notMoved (move, linkedTo (f) + ", which is " + kind + ", not a regular file", 0);

    // An absolute target stays. A relative one is re-expressed from the new
    // folder; where that would lead elsewhere (a folder on the way that is a
    // link), the absolute form is used. Either must lead to the same file.
    std::vector<std::string> candidates;
    if (target.front() == '/')
        candidates.push_back (target);
    else
    {
        const auto absolute = f.fromPath.getFullPathName().toStdString() + "/" + target;
        const auto relative = f.fromPath.getChildFile (juce::String::fromUTF8 (target.c_str())).getRelativePathFrom (f.toPath);
        candidates.push_back (relative.toStdString());
        candidates.push_back (absolute);
    }
    const std::string* chosen = nullptr;
    for (const auto& candidate : candidates)
    {
        struct stat there {};
        if (FolderCalls::statusAt (f.to, candidate.c_str(), there, 0) == 0 && sameFile (there, led))
        {
            chosen = &candidate;
            break;
        }
    }
    if (chosen == nullptr)
        return notMoved (move, linkedTo (f) + ", which cannot be led to from the new folder", 0);

    // A link is made whole at once, and never over anything.
    // (Made as the new folder's owner: the user's from the start.)
    const int made = FileStatus::makeAsOwnerOfOpen (f.to, f.toPath, [&]
    { return FolderCalls::symlinkAt (chosen->c_str(), f.to, f.fileName()); });
    if (made == EEXIST)
        return nothingMoved (move);
    if (made != 0)
        return notMoved (move, "the link could not be made at the new place", made);
    int newFd = -1;
    if (const int error = FolderCalls::openAt (f.to, f.fileName(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0, newFd))
        return notMoved (move, "the link made at the new place could not be opened", error);
    const Descriptor newLinkHeld (newFd);
    struct stat newLink {}, newLed {};
    std::string newTarget;
    const bool ours = FolderCalls::statusOf (newLinkHeld.get(), newLink) == 0 && S_ISLNK (newLink.st_mode)
                      && FolderCalls::readLinkAt (f.to, f.fileName(), newTarget) == 0 && newTarget == *chosen
                      && FolderCalls::names (f.to, f.fileName(), newLinkHeld.get()) == 0;
    if (! ours)
        return notMoved (move, "the link made at the new place was replaced", 0);
    if (FolderCalls::statusAt (f.to, f.fileName(), newLed, 0) != 0 || ! sameFile (newLed, led))
    {
        removeOwn (f.to, f.fileName(), newLinkHeld.get());
        return notMoved (move, linkedTo (f) + ", which cannot be led to from the new folder", 0);
    }
    // A host run as root with the user's home makes the link the user's,
    // as every file it makes there: the link it made and holds, by that
    // descriptor.
    FileStatus::giveLinkToOwnerOfOpen (newLinkHeld.get(), f.to, f.toPath);
    syncFolder (f.to);

    // The old link goes only while it is still that link. Left there, it
    // leads to the same file as the new one.
    if (const int removed = removeOwn (f.from, f.fileName(), held); removed != 0 && removed != ENOENT)
        return done (move, SettingsFileMove::Outcome::moved,
                     "the old link could not be removed, and is left as it was", removed);
    syncFolder (f.from);
    return done (move, SettingsFileMove::Outcome::moved);
}

// Opens the folder of path for *at calls: for reading where it can be read,
// else for its path alone.
int openFolder (const juce::File& folder, Descriptor& into)
{
    const auto* path = folder.getFullPathName().toRawUTF8();
    int fd = -1;
    int error = FolderCalls::openAt (AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
    if (error == EACCES)
        error = FolderCalls::openAt (AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, fd);
    into.reset (fd);
    return error;
}
} // namespace

juce::String SettingsFileMove::describe() const
{
    if (failure.isEmpty())
        return {};
    return failure + (error != 0 ? " (" + juce::String (std::strerror (error)) + ")" : juce::String());
}

void injectMoveFailuresForTesting (SettingsFileMoveFailures failures)
{
    const std::lock_guard<std::mutex> l (injectedLock);
    injected = failures;
}

SettingsFileMove moveSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                                   const juce::PropertiesFile::Options& newOptions, int lockTimeoutMs)
{
    SettingsFileMove move;
    move.from = oldOptions.getDefaultFile();
    move.to = newOptions.getDefaultFile();
    if (move.from.getFullPathName().isEmpty() || move.to.getFullPathName().isEmpty()
        || move.from.getFileName() != move.to.getFileName())
        return move;

    Folders f;
    f.fromPath = move.from.getParentDirectory();
    f.toPath = move.to.getParentDirectory();
    f.name = move.from.getFileName();

    // Only "no such file" is missing: whatever else is at the old place, or
    // a status that cannot be read, is looked at under the lock.
    Descriptor oldFolder;
    const int opened = openFolder (f.fromPath, oldFolder);
    if (opened == ENOENT || opened == ENOTDIR)
        return move;
    f.from = oldFolder.get();
    struct stat old {};
    int oldStatus = opened != 0 ? opened : FileStatus::readIn (f.from, move.from, old, false);
    // A move killed right after it set a file aside (the old file, or its
    // copy withdrawn from the settings name) leaves nothing at the old
    // place but that file: finished under the lock.
    const auto setAside = [&]
    {
        const auto holdsSetAside = [&] (int folder, const char* at)
        {
            std::vector<std::string> found;
            if (FolderCalls::listFolder (folder, at, removingPrefix (f.name).toStdString(), found) != 0)
                return false;
            return std::any_of (found.begin(), found.end(),
                                [&] (const std::string& name) { return FolderCalls::isSetAside (name, f.name.toStdString()); });
        };
        // (The new folder opened through its path, which may lead through
        // a symbolic link, as the lock takes it.)
        Descriptor newFolder;
        return (opened == 0 && holdsSetAside (f.from, "."))
               || (openFolder (f.toPath, newFolder) == 0 && holdsSetAside (newFolder.get(), "."));
    };
    if (oldStatus == ENOENT && ! setAside())
        return move;

    // The new folder's lock (which makes the folder, given to the user as
    // every folder made for the user): every saver takes it, and so does
    // every other host moving the file at once. (Only files set aside to
    // finish can wait: the lock is tried once then, never waited for.)
    SettingsFileLock lock (move.to);
    if (! lock.lock (oldStatus == ENOENT ? 0 : lockTimeoutMs))
    {
        if (oldStatus == ENOENT)
            return move; // only a file set aside to finish, which can wait
        if (lock.getFailure() == SettingsFileLock::Failure::folderUnusable)
            return notMoved (move, "the new folder cannot be made: " + lock.getFolderFailure().describe(), 0);
        if (lock.getFailure() == SettingsFileLock::Failure::folderProtected
            || lock.getFailure() == SettingsFileLock::Failure::attributesUnknown)
        {
            // Nothing is made in it (its lock file neither); a settings
            // file there is used all the same.
            struct stat there {};
            if (FileStatus::read (move.to, there, false) == 0)
                return move;
            if (lock.getFailure() == SettingsFileLock::Failure::attributesUnknown)
                return notMoved (move, attributesUnknown(), lock.getFailureError());
            return notMoved (move, protectedFolder (lock.getFailureKind()), 0);
        }
        if (lock.getFailure() == SettingsFileLock::Failure::busy)
        {
            // Another host moved it meanwhile, and holds the lock to save:
            // the old file gone and a file at the new place. (An old file
            // gone with nothing at the new place may be made again: it is
            // looked at again later.)
            struct stat moved {};
            if (oldStatus == 0 && FileStatus::readIn (f.from, move.from, old, false) == ENOENT
                && FileStatus::read (move.to, moved, false) == 0)
                return move;
            return notMoved (move, "the new folder is in use by another program", 0);
        }
        return notMoved (move, "the new folder cannot be locked: " + lock.describeFailure(), 0);
    }
    f.to = lock.getFolderDescriptor();

    // What a killed move left goes first.
    f.toListed = removeLeftovers (f.to, f.name);

    // Under the lock, once more: a settings file at the new place (another
    // host's move, a save) is used, and nothing is moved over it; a place
    // whose status cannot be read is not known to be free.
    struct stat there {};
    if (const int status = FileStatus::readIn (f.to, move.to, there, false); status != ENOENT)
    {
        if (status == 0)
        {
            finishKilledMove (f);
            return move;
        }
        return notMoved (move, "what is at the new place cannot be found out", status);
    }
    // A new folder marked append-only or immutable is no place to move to:
    // a file moved there could never be replaced by a save, nor the old one
    // or a copy withdrawn from it (nothing there lets a name go); nor one
    // where that cannot be known.
    const char* attribute = nullptr;
    if (const int unknown = FileStatus::protectionOf (f.to, attribute))
        return notMoved (move, attributesUnknown(), unknown);
    if (attribute != nullptr)
        return notMoved (move, protectedFolder (attribute), 0);
    if (opened != 0)
        return notMoved (move, "the old folder cannot be opened", opened);
    // What is at the old place is held through a descriptor that opens
    // nothing (never followed), and everything the move does with it
    // follows from that descriptor and its own status: what it is, whose,
    // its size and times. (A look by name, then an open, could meet two
    // files: another program that removes the old file and puts a pipe or
    // a link there often gets the freed inode number.)
    Descriptor held;
    int heldFd = -1;
    if (const int error = FolderCalls::openAt (f.from, f.fileName(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0, heldFd))
    {
        // Gone since it was looked at (perhaps to be made again): not
        // moved, read where it is and looked at again later.
        if (error == ENOENT || error == ENOTDIR)
            return oldStatus == ENOENT ? move : notMoved (move, "the old file was removed while it was moved", 0);
        return notMoved (move, "the old file's status cannot be read", error);
    }
    held.reset (heldFd);
    if (const int error = FileStatus::readOpen (held.get(), move.from, old))
        return notMoved (move, "the old file's status cannot be read", error);

    if (S_ISREG (old.st_mode))
    {
        // Another user's file (root's, put in a user's old folder) is not
        // this host's to move: a host run by the user leaves it where it is
        // (a host run as root with the user's home moves the user's file).
        if (::geteuid() != 0 && old.st_uid != ::geteuid())
            return notMoved (move, "the old settings file is another user's file", 0);
        // (Files a killed move set aside are finished once this one's file,
        // or another put there meanwhile, is at the new place.)
        auto moved = moveFile (move, f, held.get(), old);
        if (! moved.isLeftAtOldPlace())
            finishKilledMove (f);
        return moved;
    }
    if (S_ISLNK (old.st_mode))
        return moveLink (move, f, held.get(), old);
    return notMoved (move, juce::String ("the old settings file is ") + FileStatus::kindOf (old.st_mode)
                               + ", not a regular file", 0);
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
    use (newOptions);
    movable = false;
    move = {};
}

void SettingsFile::use (const juce::PropertiesFile::Options& newOptions)
{
    userSettings.reset();
    options = newOptions;
    hasOptions = newOptions.applicationName.isNotEmpty();
}

void SettingsFile::moveAndUse (const juce::PropertiesFile::Options& oldOptions,
                               const juce::PropertiesFile::Options& newOptions)
{
    SettingsFileMove moved;
    try
    {
        moved = moveSettingsFile (oldOptions, newOptions);
    }
    catch (...)
    {
        // (Out of memory.) The old file, if any, is read where it is.
        moved.from = oldOptions.getDefaultFile();
        moved.to = newOptions.getDefaultFile();
        moved.outcome = SettingsFileMove::Outcome::notMoved;
        moved.failure = "the move could not be made";
    }
    use (moved.isLeftAtOldPlace() ? oldOptions : newOptions);
    movedFrom = oldOptions;
    movedTo = newOptions;
    movable = true;
    move = moved;
}

void SettingsFile::lookAgainAtMove()
{
    if (! movable || ! move.isLeftAtOldPlace())
        return;
    // Without waiting for the lock: a wait here would add to the wait of
    // the change that may follow.
    SettingsFileMove moved;
    try
    {
        moved = moveSettingsFile (movedFrom, movedTo, 0);
    }
    catch (...)
    {
        return;
    }
    if (! moved.isLeftAtOldPlace())
        use (movedTo);
    move = moved;
}

juce::PropertiesFile* SettingsFile::getUserSettings (double deadline, bool* justRead, FileStatus::Identity* read)
{
    if (justRead != nullptr)
        *justRead = false;
    lookAgainAtMove();
    if (userSettings == nullptr && hasOptions)
    {
        // One reading, from one descriptor: the settings are made from
        // what it read, and the framework opens nothing.
        const auto contents = SettingsFileScreen::read (getFile(), deadline);
        lastVerdict = contents.verdict;
        lastError = contents.error;
        lastDetail = contents.detail();
        if (afterScreening)
            afterScreening();
        if (contents.isReadable())
        {
            userSettings = std::make_unique<OpenedSettings> (getFile(), options, contents.values);
            if (justRead != nullptr)
                *justRead = true;
            if (read != nullptr)
                *read = contents.identity;
        }
    }
    return userSettings.get();
}
} // namespace melvane
} // namespace vantrel
