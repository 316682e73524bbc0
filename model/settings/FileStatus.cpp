#include "model/settings/FileStatus.h"

#include "model/settings/FolderCalls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/fsuid.h>
#include <unistd.h>

namespace vantrel::melvane::FileStatus
{
namespace
{
InjectedFailure& injectedStatusFailure()
{
    static InjectedFailure instance;
    return instance;
}

int injectedFailure (const juce::File& file)
{
    return injectedStatusFailure().of (file);
}
} // namespace

Identity Identity::of (const struct stat& info) noexcept
{
    Identity id;
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.size = info.st_size;
    id.modified = info.st_mtim;
    id.changed = info.st_ctim;
    return id;
}

bool Identity::isSameFileAs (const Identity& other) const noexcept
{
    if (exists != other.exists)
        return false;
    return ! exists || (device == other.device && inode == other.inode);
}

bool Identity::hasSameContentAs (const Identity& other) const noexcept
{
    return isSameFileAs (other)
           && (! exists
               || (size == other.size && modified.tv_sec == other.modified.tv_sec
                   && modified.tv_nsec == other.modified.tv_nsec));
}

bool Identity::operator== (const Identity& other) const noexcept
{
    return hasSameContentAs (other)
           && (! exists || (changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec));
}

int read (const juce::File& path, struct stat& info, bool followLinks)
{
    if (const int error = injectedFailure (path))
        return error;
    return FolderCalls::statusAt (AT_FDCWD, path.getFullPathName().toRawUTF8(), info,
                                  followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
}

int readIn (int folderDescriptor, const juce::File& file, struct stat& info, bool followLinks)
{
    if (const int error = injectedFailure (file))
        return error;
    return FolderCalls::statusAt (folderDescriptor, file.getFileName().toRawUTF8(), info,
                                  followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
}

int readOpen (int descriptor, const juce::File& file, struct stat& info)
{
    if (const int error = injectedFailure (file))
        return error;
    return FolderCalls::statusOf (descriptor, info);
}

int readToEnd (int descriptor, juce::MemoryBlock& data, size_t& size, size_t limit)
{
    for (;;)
    {
        if (size >= data.getSize())
        {
            if (size >= limit)
                return 0;
            data.setSize (juce::jmin (limit, juce::jmax ((size_t) 1, size * 2)));
        }
        size_t n = 0;
        if (const int error = FolderCalls::readSome (descriptor, static_cast<char*> (data.getData()) + size,
                                                     data.getSize() - size, n))
            return error;
        if (n == 0)
            return 0;
        size += n;
    }
}

int holdsBytes (int descriptor, const juce::MemoryBlock& bytes, bool& same)
{
    same = false;
    if (const int error = FolderCalls::seekTo (descriptor, 0))
        return error;
    // One byte more than the version (a full buffer: the file grew). A
    // read of a regular file that gives less than asked has met the end:
    // no read after it, so that the last read made is the one that
    // compared (the check ends as close to what follows it as it can).
    juce::MemoryBlock now (bytes.getSize() + 1);
    size_t size = 0;
    while (size < now.getSize())
    {
        const auto asked = now.getSize() - size;
        size_t n = 0;
        if (const int error = FolderCalls::readSome (descriptor, static_cast<char*> (now.getData()) + size, asked, n))
            return error;
        size += n;
        if (n < asked)
            break;
    }
    same = size == bytes.getSize() && std::memcmp (now.getData(), bytes.getData(), size) == 0;
    return 0;
}

bool holdsBytesOf (int descriptor, const Identity& version)
{
    if (version.bytes == nullptr)
        return true;
    bool same = false;
    return holdsBytes (descriptor, *version.bytes, same) == 0 && same;
}

namespace
{
// Gives the open file to the owner and group of the folder whose status
// readFolder reads, when the process is privileged and they are not its own.
template <typename ReadFolder>
void giveToFolderOwner (int descriptor, ReadFolder&& readFolder, bool link = false)
{
    if (::geteuid() != 0 || descriptor < 0)
        return;
    struct stat owner {};
    if (! readFolder (owner) || owner.st_uid == ::geteuid())
        return;
    // (A link is held by an O_PATH descriptor, which fchown refuses: the
    // descriptor itself is named, and the link is not followed.)
    [[maybe_unused]] const int ignored = link ? FolderCalls::changeOwnerAt (descriptor, "", owner.st_uid, owner.st_gid,
                                                                            AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW)
                                              : FolderCalls::changeOwner (descriptor, owner.st_uid, owner.st_gid);
}
} // namespace

void giveToOwnerOf (int descriptor, const juce::File& folder)
{
    giveToFolderOwner (descriptor, [&] (struct stat& owner) { return read (folder, owner) == 0; });
}

namespace
{
int failFolder (FolderFailure* why, FolderFailure::Reason reason, int error, const juce::File& where,
                const char* kind = nullptr)
{
    if (why != nullptr)
    {
        why->reason = reason;
        why->error = error;
        why->where = where;
        why->kind = kind;
    }
    return error != 0 ? error : EIO;
}

// Why what is at folder's place (its parent a folder) is no folder, looked
// at without following it; 0 when it is one after all (made meanwhile).
int describeInTheWay (const juce::File& folder, FolderFailure* why)
{
    using Reason = FolderFailure::Reason;
    struct stat own {};
    const int status = read (folder, own, false);
    if (status == ENOENT)
        return failFolder (why, Reason::cannotMake, EEXIST, folder); // there a moment ago, gone now
    if (status != 0)
        return failFolder (why, Reason::cannotRead, status, folder);
    if (S_ISDIR (own.st_mode))
        return 0;
    if (! S_ISLNK (own.st_mode))
    {
        const auto* kind = kindOf (own.st_mode);
        return failFolder (why, Reason::notAFolder, ENOTDIR, folder, kind != nullptr ? kind : "a file");
    }
    struct stat target {};
    const int followed = read (folder, target, true);
    if (followed == ENOENT)
        return failFolder (why, Reason::danglingLink, ENOENT, folder);
    if (followed == ELOOP)
        return failFolder (why, Reason::linkLoop, ELOOP, folder);
    if (followed != 0)
        return failFolder (why, Reason::cannotRead, followed, folder);
    if (S_ISDIR (target.st_mode))
        return 0;
    return failFolder (why, Reason::notAFolder, ENOTDIR, folder, "a symbolic link to a file");
}
} // namespace

void giveToOwnerOfOpen (int descriptor, int folderDescriptor, const juce::File& folder)
{
    giveToFolderOwner (descriptor, [&] (struct stat& owner) { return readOpen (folderDescriptor, folder, owner) == 0; });
}

void giveLinkToOwnerOfOpen (int link, int folderDescriptor, const juce::File& folder)
{
    giveToFolderOwner (link, [&] (struct stat& owner) { return readOpen (folderDescriptor, folder, owner) == 0; }, true);
}

int makeAsOwnerOf (const struct stat& folderStatus, const std::function<int()>& make)
{
    const uid_t owner = folderStatus.st_uid;
    const gid_t group = folderStatus.st_gid;
    if (::geteuid() != 0 || owner == ::geteuid())
        return make();
    // This thread's alone (the system call, not the C library's call for
    // every thread). Asked back: a change the system did not make (no
    // privilege to, in a user namespace) leaves it as it was.
    const auto previousGroup = (gid_t) ::setfsgid (group);
    const auto previousUser = (uid_t) ::setfsuid (owner);
    const bool taken = (uid_t) ::setfsuid ((uid_t) -1) == owner && (gid_t) ::setfsgid ((gid_t) -1) == group;
    int error = taken ? make() : EPERM;
    ::setfsuid (previousUser);
    ::setfsgid (previousGroup);
    // Where the identity cannot be taken, as the process (the caller gives
    // away what it made). Where the owner may not make it there (a folder
    // its owner made read-only), nor does the host for the owner: what it
    // made as itself in the user's folder would be its own until it gave
    // it away, and its own for good where it was ended before.
    if (! taken)
        error = make();
    return error;
}

int makeAsOwnerOfOpen (int folderDescriptor, const juce::File& folder, const std::function<int()>& make)
{
    struct stat owner {};
    if (::geteuid() != 0 || readOpen (folderDescriptor, folder, owner) != 0)
        return make();
    return makeAsOwnerOf (owner, make);
}

int protectionOf (int descriptor, const char*& attribute)
{
    attribute = nullptr;
    if (descriptor < 0)
        return EBADF;
    const auto named = [&] (bool immutable, bool appendOnly)
    {
        attribute = immutable ? "immutable" : appendOnly ? "append-only" : nullptr;
        return 0;
    };
    std::uint64_t attributes = 0, reported = 0;
    constexpr std::uint64_t both = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    const int asked = FolderCalls::statusAttributes (descriptor, attributes, reported);
    if (asked == 0 && (reported & both) == both)
        return named ((attributes & STATX_ATTR_IMMUTABLE) != 0, (attributes & STATX_ATTR_APPEND) != 0);
    unsigned int flags = 0;
    const int error = FolderCalls::fileFlags (descriptor, flags);
    if (error == 0)
        return named ((flags & FS_IMMUTABLE_FL) != 0, (flags & FS_APPEND_FL) != 0);
    // An ioctl the file system does not know: it keeps no such attributes.
    if (error == ENOTTY || error == EOPNOTSUPP || error == EINVAL)
        return 0;
    // Not known. The ioctl takes no descriptor held for its path only: the
    // folder may not be read, which is what the user is told.
    if (error == EBADF)
        return EACCES;
    return asked != 0 && asked != ENOSYS ? asked : error;
}

const char* protectingAttributeOf (int descriptor)
{
    const char* attribute = nullptr;
    return protectionOf (descriptor, attribute) == 0 ? attribute : nullptr;
}

namespace
{
// makeFolder, or with make false checkFolder.
int reachFolder (const juce::File& folder, FolderFailure* why, bool make)
{
    using Reason = FolderFailure::Reason;
    struct stat info {};
    const int status = read (folder, info);
    if (status == 0)
        return S_ISDIR (info.st_mode) ? 0 : describeInTheWay (folder, why);
    // A folder above that may not be searched is named itself: the one
    // nearest the root among those whose entries cannot be looked at.
    if (status == EACCES)
    {
        auto above = folder.getParentDirectory();
        for (auto next = above.getParentDirectory(); next != above; next = next.getParentDirectory())
        {
            struct stat st {};
            if (read (above, st) != EACCES)
                break;
            above = next;
        }
        struct stat st {};
        if (above != folder.getParentDirectory() || read (folder.getParentDirectory(), st) == 0)
            return failFolder (why, Reason::cannotSearch, status, above);
    }
    // ENOTDIR and ELOOP may come from a folder above; anything else is
    // about this path and is not mended by making anything.
    if (status != ENOENT && status != ENOTDIR && status != ELOOP)
        return failFolder (why, Reason::cannotRead, status, folder);

    const auto parent = folder.getParentDirectory();
    if (parent == folder)
        return failFolder (why, Reason::cannotRead, status, folder);
    if (const int error = reachFolder (parent, why, make))
        return error;

    // The folder above is a folder now (or missing, when nothing is made):
    // what is at this place, never followed, decides. Each path is tried
    // once (a link to nothing makes mkdir say it exists, while its status
    // says it does not).
    if (status != ENOENT)
        return describeInTheWay (folder, why);
    if (! make)
    {
        struct stat own {};
        return read (folder, own, false) == ENOENT ? 0 : describeInTheWay (folder, why);
    }
    const auto* name = folder.getFullPathName().toRawUTF8();
    // Made as the owner of the folder above (a host run as root with the
    // user's home): the user's from the start, whenever the host ends.
    struct stat above {};
    const auto makeIt = [&] { return FolderCalls::makeFolderAt (AT_FDCWD, name, 0755); };
    if (const int error = read (parent, above) == 0 ? makeAsOwnerOf (above, makeIt) : makeIt())
    {
        if (error == EEXIST)
            return describeInTheWay (folder, why);
        return failFolder (why, Reason::cannotMake, error, folder);
    }
    // Given away through a descriptor: never through a link put in its place.
    int fd = -1;
    if (FolderCalls::openAt (AT_FDCWD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, fd) == 0)
    {
        giveToOwnerOf (fd, parent);
        FolderCalls::close (fd);
    }
    return 0;
}
} // namespace

int makeFolder (const juce::File& folder, FolderFailure* why)
{
    return reachFolder (folder, why, true);
}

int checkFolder (const juce::File& folder, FolderFailure* why)
{
    return reachFolder (folder, why, false);
}

juce::String FolderFailure::describe() const
{
    const auto path = where.getFullPathName();
    const auto because = error != 0 ? " (" + juce::String (std::strerror (error)) + ")" : juce::String();
    switch (reason)
    {
        case Reason::none: return {};
        case Reason::cannotRead: return path + " cannot be read" + because;
        case Reason::cannotMake: return path + " cannot be made" + because;
        case Reason::notAFolder: return path + " is " + (kind != nullptr ? kind : "a file") + ", not a folder";
        case Reason::danglingLink: return path + " is a symbolic link to a place that does not exist";
        case Reason::linkLoop: return path + " is a symbolic link that leads round in a loop";
        case Reason::cannotSearch:
            return path + " cannot be searched" + because + ", so the folders in it cannot be reached";
    }
    return {};
}

juce::String describeLinkTarget (const juce::File& path)
{
    std::string target;
    if (FolderCalls::readLinkAt (AT_FDCWD, path.getFullPathName().toRawUTF8(), target) != 0 || target.empty())
        return path.getFullPathName();
    const auto real = [] (const std::string& p) -> std::string
    {
        char* resolved = ::realpath (p.c_str(), nullptr);
        if (resolved == nullptr)
            return {};
        std::string r (resolved);
        std::free (resolved);
        return r;
    };
    std::string whole = target;
    if (target.front() != '/')
    {
        auto folder = real (path.getParentDirectory().getFullPathName().toStdString());
        if (folder.empty())
            folder = path.getParentDirectory().getFullPathName().toStdString();
        whole = folder + (folder == "/" ? "" : "/") + target;
    }
    // As far as it exists, as the system resolves it; what lies beyond (a
    // link to nothing) as written.
    if (auto resolved = real (whole); ! resolved.empty())
        return juce::String::fromUTF8 (resolved.c_str());
    auto cut = whole.find_last_of ('/');
    while (cut != std::string::npos && cut > 0)
    {
        if (auto resolved = real (whole.substr (0, cut)); ! resolved.empty())
            return juce::String::fromUTF8 ((resolved + whole.substr (cut)).c_str());
        cut = whole.find_last_of ('/', cut - 1);
    }
    return juce::String::fromUTF8 (whole.c_str());
}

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
    if (! S_ISREG (mode))
        return "a device";
    return nullptr;
}

void injectFailureForTesting (const juce::File& path, int error)
{
    injectedStatusFailure().set (path, error);
}

int injectedFailureOf (const juce::File& path)
{
    return injectedFailure (path);
}

void InjectedFailure::set (const juce::File& failing, int errorNumber)
{
    const std::lock_guard<std::mutex> g (lock);
    path = failing.getFullPathName();
    error = errorNumber;
}

int InjectedFailure::of (const juce::File& file) const
{
    const std::lock_guard<std::mutex> g (lock);
    return error != 0 && file.getFullPathName() == path ? error : 0;
}
} // namespace vantrel::melvane::FileStatus
