/*
 * Wraps stat, lstat and fstat so that every failure comes back as an error number, checking a
 * lock-guarded test failure first. It also makes folders recursively, each given to the owner of
 * its parent when the process runs as root.
 */
#include "model/plugin/FileStatus.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace vantrel::melvane::FileStatus
{
namespace
{
struct Injected
{
    std::mutex lock;
    juce::String path;
    int error = 0;
};

Injected& injected()
{
    // A function-local static, constructed on first use; its initialisation is thread-safe.
    static Injected instance;
    return instance;
}

int injectedFailure (const juce::File& file)
{
    auto& i = injected();
    const std::lock_guard<std::mutex> g (i.lock);
    // A failure is injected only while the error is nonzero and the full path name matches
    // exactly.
    return i.error != 0 && file.getFullPathName() == i.path ? i.error : 0;
}
} // namespace

int read (const juce::File& path, struct stat& info, bool followLinks)
{
    if (const int error = injectedFailure (path))
        return error;
    const auto* name = path.getFullPathName().toRawUTF8();
    const int r = followLinks ? ::stat (name, &info) : ::lstat (name, &info);
    // A failed call that leaves errno at 0 is reported as EIO, so a failure is never read as
    // success.
    return r == 0 ? 0 : (errno != 0 ? errno : EIO);
}

int readOpen (int descriptor, const juce::File& file, struct stat& info)
{
    if (const int error = injectedFailure (file))
        return error;
    return ::fstat (descriptor, &info) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

void giveToOwnerOf (int descriptor, const juce::File& folder)
{
    // Only an effective user id of 0 can give files away; a negative descriptor from a failed open
    // does nothing.
    if (::geteuid() != 0 || descriptor < 0)
        return;
    struct stat owner {};
    // Nothing is changed when the folder's status cannot be read or it already belongs to the
    // process.
    if (::stat (folder.getFullPathName().toRawUTF8(), &owner) != 0 || owner.st_uid == ::geteuid())
        return;
    [[maybe_unused]] const int ignored = ::fchown (descriptor, owner.st_uid, owner.st_gid);
}

int makeFolder (const juce::File& folder)
{
    struct stat info {};
    const int status = read (folder, info);
    if (status == 0)
        return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;
    if (status != ENOENT)
        return status;

    const auto parent = folder.getParentDirectory();
    // The root is its own parent: reaching it with nothing there ends the recursion with ENOENT.
    if (parent == folder)
        return ENOENT;
    if (const int error = makeFolder (parent))
        return error;

    const auto* name = folder.getFullPathName().toRawUTF8();
    // On EEXIST something appeared there in the meantime; checking again still gives ENOTDIR when
    // it is not a folder.
    if (::mkdir (name, 0755) != 0)
        return errno == EEXIST ? makeFolder (folder) : errno;
    // Given away through a descriptor: never through a link put in its place.
    const int fd = ::open (name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
    {
        giveToOwnerOf (fd, parent);
        ::close (fd);
    }
    return 0;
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
    // Any mode that is not a regular file and none of the kinds above is called a device.
    if (! S_ISREG (mode))
        return "a device";
    return nullptr;
}

void injectFailureForTesting (const juce::File& path, int error)
{
    auto& i = injected();
    const std::lock_guard<std::mutex> g (i.lock);
    // The full path name is stored, the same form injectedFailure compares against.
    i.path = path.getFullPathName();
    i.error = error;
}
} // namespace vantrel::melvane::FileStatus
