#include "model/settings/FolderCalls.h"

#include <atomic>
#include <dirent.h>
#include <cerrno>
#include <fcntl.h>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <string>
#include <string_view>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <linux/fs.h>
#include <unistd.h>
#include <vector>

namespace vantrel::melvane::FolderCalls
{
namespace
{
struct Watch
{
    std::mutex lock;
    std::function<void (const Seen&)> observer;
    std::atomic<bool> set { false };
};

Watch& watch()
{
    static Watch instance;
    return instance;
}

// Set while this thread runs the observer: its own calls go unobserved.
thread_local bool observing = false;

void tell (Call call, bool after, int folder, const char* name, const char* other, int error)
{
    auto& w = watch();
    if (! w.set.load (std::memory_order_acquire) || observing)
        return;
    std::function<void (const Seen&)> observer;
    {
        const std::lock_guard<std::mutex> g (w.lock);
        observer = w.observer;
    }
    if (! observer)
        return;
    observing = true;
    try
    {
        observer (Seen { call, after, folder, name, other, error });
    }
    catch (...)
    {
        observing = false;
        throw;
    }
    observing = false;
}

constexpr int numberOfCalls = (int) Call::attributes + 1;
std::atomic<int> failing[numberOfCalls] {};

int errorOf (int result) noexcept
{
    return result == 0 ? 0 : (errno != 0 ? errno : EIO);
}

// Makes the call (again while a signal interrupts it), telling the observer
// before and after; the result is 0 or the error number.
template <typename Make>
int observed (Call call, int folder, const char* name, const char* other, Make&& make)
{
    tell (call, false, folder, name, other, 0);
    int error = call != Call::close ? failing[(int) call].load (std::memory_order_relaxed) : 0;
    if (error == 0)
        do
            error = make();
        while (error == EINTR && call != Call::close);
    tell (call, true, folder, name, other, error);
    return error;
}
} // namespace

const char* nameOf (Call call) noexcept
{
    switch (call)
    {
        case Call::open: return "open";
        case Call::status: return "status";
        case Call::readLink: return "readLink";
        case Call::access: return "access";
        case Call::read: return "read";
        case Call::write: return "write";
        case Call::seek: return "seek";
        case Call::sync: return "sync";
        case Call::remove: return "remove";
        case Call::rename: return "rename";
        case Call::link: return "link";
        case Call::symlink: return "symlink";
        case Call::makeFolder: return "makeFolder";
        case Call::owner: return "owner";
        case Call::mode: return "mode";
        case Call::lock: return "lock";
        case Call::close: return "close";
        case Call::list: return "list";
        case Call::recordLock: return "recordLock";
        case Call::flags: return "flags";
        case Call::attributes: return "attributes";
    }
    return "?";
}

int openAt (int folder, const char* name, int flags, mode_t mode, int& fd)
{
    fd = -1;
    return observed (Call::open, folder, name, nullptr, [&]
    {
        fd = ::openat (folder, name, flags, mode);
        return fd >= 0 ? 0 : errorOf (-1);
    });
}

namespace
{
struct StatusFilter
{
    std::mutex lock;
    std::function<void (int, const char*, struct stat&)> filter;
    std::atomic<bool> set { false };
};

StatusFilter& statusFilter()
{
    static StatusFilter instance;
    return instance;
}

thread_local bool filtering = false;

int filtered (int error, int folder, const char* name, struct stat& info)
{
    auto& f = statusFilter();
    if (error != 0 || ! f.set.load (std::memory_order_acquire) || filtering)
        return error;
    std::function<void (int, const char*, struct stat&)> filter;
    {
        const std::lock_guard<std::mutex> g (f.lock);
        filter = f.filter;
    }
    if (filter)
    {
        filtering = true;
        filter (folder, name, info);
        filtering = false;
    }
    return error;
}
} // namespace

int statusAt (int folder, const char* name, struct stat& info, int flags)
{
    return filtered (observed (Call::status, folder, name, nullptr,
                               [&] { return errorOf (::fstatat (folder, name, &info, flags)); }),
                     folder, name, info);
}

int statusOf (int fd, struct stat& info)
{
    return filtered (observed (Call::status, fd, nullptr, nullptr, [&] { return errorOf (::fstat (fd, &info)); }),
                     fd, nullptr, info);
}

void setStatusFilterForTesting (std::function<void (int folder, const char* name, struct stat& info)> filter)
{
    auto& f = statusFilter();
    const std::lock_guard<std::mutex> g (f.lock);
    f.set.store ((bool) filter, std::memory_order_release);
    f.filter = std::move (filter);
}

int readLinkAt (int folder, const char* name, std::string& target)
{
    return observed (Call::readLink, folder, name, nullptr, [&]
    {
        std::vector<char> buffer (256);
        for (;;)
        {
            const auto n = ::readlinkat (folder, name, buffer.data(), buffer.size());
            if (n < 0)
                return errorOf (-1);
            if ((size_t) n < buffer.size())
            {
                target.assign (buffer.data(), (size_t) n);
                return 0;
            }
            if (buffer.size() >= 65536)
                return ENAMETOOLONG;
            buffer.resize (buffer.size() * 2);
        }
    });
}

int accessAt (int folder, const char* name, int mode, int flags)
{
    return observed (Call::access, folder, name, nullptr,
                     [&] { return errorOf (::faccessat (folder, name, mode, flags)); });
}

int readSome (int fd, void* data, size_t size, size_t& done)
{
    done = 0;
    return observed (Call::read, fd, nullptr, nullptr, [&]
    {
        const auto n = ::read (fd, data, size);
        if (n < 0)
            return errorOf (-1);
        done = (size_t) n;
        return 0;
    });
}

int writeSome (int fd, const void* data, size_t size, size_t& done)
{
    done = 0;
    return observed (Call::write, fd, nullptr, nullptr, [&]
    {
        const auto n = ::write (fd, data, size);
        if (n < 0)
            return errorOf (-1);
        done = (size_t) n;
        return 0;
    });
}

namespace
{
struct RefusedListing
{
    std::mutex lock;
    dev_t device = 0;
    ino_t inode = 0;
    std::atomic<int> error { 0 };
};

RefusedListing& refusedListing()
{
    static RefusedListing instance;
    return instance;
}

// The error a test makes the listing of this folder fail with (0: none).
int listingRefused (int folder, const char* at)
{
    auto& r = refusedListing();
    if (r.error.load (std::memory_order_acquire) == 0)
        return 0;
    struct stat st {};
    if (::fstatat (folder, at, &st, 0) != 0)
        return 0;
    const std::lock_guard<std::mutex> g (r.lock);
    return st.st_dev == r.device && st.st_ino == r.inode ? r.error.load() : 0;
}
} // namespace

void refuseListingForTesting (const std::string& path, int error)
{
    struct stat folder {};
    if (error != 0 && ::stat (path.c_str(), &folder) != 0)
        error = 0;
    auto& r = refusedListing();
    const std::lock_guard<std::mutex> g (r.lock);
    r.device = folder.st_dev;
    r.inode = folder.st_ino;
    r.error.store (error, std::memory_order_release);
}

int listFolder (int folder, const char* at, const std::string& prefix, std::vector<std::string>& names)
{
    names.clear();
    if (const int refused = listingRefused (folder, at))
        return refused;
    int listed = -1;
    if (const int error = openAt (folder, at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, listed))
        return error;
    return observed (Call::list, listed, at, nullptr, [&]
    {
        auto* dir = ::fdopendir (listed);
        if (dir == nullptr)
        {
            const int error = errorOf (-1);
            ::close (listed);
            return error;
        }
        errno = 0;
        while (const auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);
            if (name != "." && name != ".." && name.compare (0, prefix.size(), prefix) == 0)
                names.push_back (name);
        }
        const int error = errno;
        ::closedir (dir);
        return error;
    });
}

int seekTo (int fd, off_t offset)
{
    return observed (Call::seek, fd, nullptr, nullptr,
                     [&] { return ::lseek (fd, offset, SEEK_SET) == offset ? 0 : errorOf (-1); });
}

int sync (int fd)
{
    return observed (Call::sync, fd, nullptr, nullptr, [&] { return errorOf (::fsync (fd)); });
}

int removeAt (int folder, const char* name, int flags)
{
    return observed (Call::remove, folder, name, nullptr, [&] { return errorOf (::unlinkat (folder, name, flags)); });
}

int renameAt (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    return observed (Call::rename, fromFolder, from, to, [&]
    {
        return errorOf (flags != 0 ? ::renameat2 (fromFolder, from, toFolder, to, flags)
                                   : ::renameat (fromFolder, from, toFolder, to));
    });
}

int linkAt (int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    return observed (Call::link, fromFolder, from, to,
                     [&] { return errorOf (::linkat (fromFolder, from, toFolder, to, flags)); });
}

int symlinkAt (const char* target, int folder, const char* name)
{
    return observed (Call::symlink, folder, name, target, [&] { return errorOf (::symlinkat (target, folder, name)); });
}

int makeFolderAt (int folder, const char* name, mode_t mode)
{
    return observed (Call::makeFolder, folder, name, nullptr, [&] { return errorOf (::mkdirat (folder, name, mode)); });
}

int changeOwner (int fd, uid_t owner, gid_t group)
{
    return observed (Call::owner, fd, nullptr, nullptr, [&] { return errorOf (::fchown (fd, owner, group)); });
}

int changeOwnerAt (int folder, const char* name, uid_t owner, gid_t group, int flags)
{
    return observed (Call::owner, folder, name, nullptr,
                     [&] { return errorOf (::fchownat (folder, name, owner, group, flags)); });
}

int changeMode (int fd, mode_t mode)
{
    return observed (Call::mode, fd, nullptr, nullptr, [&] { return errorOf (::fchmod (fd, mode)); });
}

int lock (int fd, int operation)
{
    return observed (Call::lock, fd, nullptr, nullptr, [&] { return errorOf (::flock (fd, operation)); });
}

// (With _FILE_OFFSET_BITS=64, struct flock has 64-bit offsets on both word
// sizes, which is what F_OFD_* always takes.)
static_assert (sizeof (((struct flock*) nullptr)->l_start) == 8, "record locks need 64-bit offsets");

namespace
{
// A record lock of this type over the whole file, however long it grows.
struct flock wholeFile (short type) noexcept
{
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    whole.l_pid = 0;
    return whole;
}
} // namespace

namespace
{
std::atomic<int> refusedRecordLocks { 0 };
std::atomic<bool> refusedTaking { true }, refusedQuery { true }, refusedClassicQuery { false };

// The error a refused record-lock command is told by: never EWOULDBLOCK,
// which says another's lock (a filter may answer EAGAIN to anything).
int asRefusal (int error) noexcept
{
    return error == EWOULDBLOCK ? EACCES : error;
}

// One open-file-description lock command: 0 or the error.
int openFileLockCommand (int fd, int command, struct flock& lock) noexcept
{
    if (const int refused = refusedRecordLocks.load (std::memory_order_relaxed);
        refused != 0 && (command == F_OFD_GETLK ? refusedQuery : refusedTaking).load (std::memory_order_relaxed))
        return refused;
    return errorOf (::fcntl (fd, command, &lock));
}
} // namespace

int recordLock (int fd, short type)
{
    return observed (Call::recordLock, fd, nullptr, nullptr, [&]
    {
        int error = 0;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            auto whole = wholeFile (type);
            error = openFileLockCommand (fd, F_OFD_SETLK, whole);
            if (error == 0 && type != F_UNLCK)
            {
                // Held only where the query is answered too: where it is
                // refused, the classic query that stands in for it
                // (recordLockHeld) sees this very lock as another
                // program's. Let go of then, and told as refused.
                auto asked = wholeFile (type);
                if (const int query = openFileLockCommand (fd, F_OFD_GETLK, asked))
                {
                    auto none = wholeFile (F_UNLCK);
                    openFileLockCommand (fd, F_OFD_SETLK, none);
                    return asRefusal (query);
                }
                return 0;
            }
            if (error != EACCES && error != EAGAIN)
                return error;
            // A conflict, or the command refused (a sandbox's filter may
            // answer so too): only a lock the query sees is a conflict.
            auto asked = wholeFile (type);
            const int query = openFileLockCommand (fd, F_OFD_GETLK, asked);
            if (query == 0 && asked.l_type != F_UNLCK)
                return EWOULDBLOCK;
            if (query != 0)
                break;
            // (None seen: let go of meanwhile, or the taking alone refused.
            // Tried once more.)
        }
        return EACCES;
    });
}

int recordLockHeld (int fd, bool& held)
{
    held = false;
    return observed (Call::recordLock, fd, nullptr, nullptr, [&]
    {
        auto whole = wholeFile (F_WRLCK);
        if (openFileLockCommand (fd, F_OFD_GETLK, whole) != 0)
        {
            // Refused: the classic query sees every other process's record
            // locks of both kinds (and this process's open-file-description
            // locks, of which recordLock takes none where this happens).
            whole = wholeFile (F_WRLCK);
            if (refusedRecordLocks.load (std::memory_order_relaxed) != 0
                && refusedClassicQuery.load (std::memory_order_relaxed))
                return asRefusal (refusedRecordLocks.load (std::memory_order_relaxed));
            if (::fcntl (fd, F_GETLK, &whole) != 0)
                return asRefusal (errorOf (-1));
        }
        held = whole.l_type != F_UNLCK;
        return 0;
    });
}

void refuseRecordLocksForTesting (int error, RefusedRecordLocks which)
{
    refusedTaking.store (which.taking, std::memory_order_relaxed);
    refusedQuery.store (which.query, std::memory_order_relaxed);
    refusedClassicQuery.store (which.classicQuery, std::memory_order_relaxed);
    refusedRecordLocks.store (error, std::memory_order_relaxed);
}

void refuseOpenFileLocksForTesting (int error, bool queryToo)
{
    refuseRecordLocksForTesting (error, { true, queryToo, false });
}

int fileFlags (int fd, unsigned int& flags)
{
    flags = 0;
    return observed (Call::flags, fd, nullptr, nullptr, [&]
    {
        int value = 0; // (the kernel takes an int, whatever the request's type says)
        if (::ioctl (fd, FS_IOC_GETFLAGS, &value) != 0)
            return errorOf (-1);
        flags = (unsigned int) value;
        return 0;
    });
}

int statusAttributes (int fd, std::uint64_t& attributes, std::uint64_t& mask)
{
    attributes = mask = 0;
    return observed (Call::attributes, fd, nullptr, nullptr, [&]
    {
        struct statx info {};
        if (::statx (fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, 0, &info) != 0)
            return errorOf (-1);
        attributes = info.stx_attributes;
        mask = info.stx_attributes_mask;
        return 0;
    });
}

int close (int fd)
{
    // A close is never made again: the descriptor is gone either way.
    const int error = observed (Call::close, fd, nullptr, nullptr, [&] { return errorOf (::close (fd)); });
    return error == EINTR ? 0 : error;
}

namespace
{
struct ProcFolder
{
    std::mutex lock;
    std::string folder;
    std::atomic<bool> set { false };
};

ProcFolder& procFolder()
{
    static ProcFolder instance;
    return instance;
}

bool sameFile (const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
} // namespace

std::string entryOf (int fd)
{
    char entry[64];
    std::snprintf (entry, sizeof (entry), "/self/fd/%d", fd);
    auto& p = procFolder();
    if (p.set.load (std::memory_order_acquire))
    {
        const std::lock_guard<std::mutex> g (p.lock);
        if (! p.folder.empty())
            return p.folder + entry;
    }
    return std::string ("/proc") + entry;
}

void setProcFolderForTesting (std::string folder)
{
    auto& p = procFolder();
    const std::lock_guard<std::mutex> g (p.lock);
    p.set.store (! folder.empty(), std::memory_order_release);
    p.folder = std::move (folder);
}

int reopenForReading (int held, int folder, const char* name, bool follow, int& fd, struct stat& info)
{
    fd = -1;
    struct stat looked {};
    if (const int error = statusOf (held, looked))
        return error;
    constexpr int reading = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // The descriptor's own entry in /proc opens the very file it holds,
    // whatever is at the name by now.
    int opened = -1;
    if (openAt (AT_FDCWD, entryOf (held).c_str(), reading, 0, opened) != 0)
    {
        // No /proc (a chroot, a minimal container), or a file system that
        // does not open it so: by name, only while the name shows the file
        // held (a pipe put there is not opened), never waited on, and only
        // that very file kept. A failure with anything else at the name is
        // no failure of the file held: it changed.
        const auto stillThere = [&]
        {
            struct stat there {};
            return statusAt (folder, name, there, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && sameFile (there, looked);
        };
        if (! stillThere())
            return ESTALE;
        if (const int error = openAt (folder, name, reading | (follow ? 0 : O_NOFOLLOW), 0, opened))
            return stillThere() ? error : ESTALE;
    }
    Descriptor open (opened);
    struct stat now {};
    if (const int error = statusOf (open.get(), now))
        return error;
    if (! sameFile (now, looked) || ! S_ISREG (now.st_mode))
        return ESTALE;
    info = now;
    fd = open.release();
    return 0;
}

int openRegularForReading (int folder, const char* name, bool follow, int& fd, struct stat& info)
{
    fd = -1;
    int looked = -1;
    if (const int error = openAt (folder, name, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW), 0, looked))
        return error;
    Descriptor path (looked);
    if (const int error = statusOf (path.get(), info))
        return error;
    if (! S_ISREG (info.st_mode))
        return 0;
    return reopenForReading (path.get(), folder, name, follow, fd, info);
}

int names (int folder, const char* name, int fd)
{
    struct stat there {}, held {};
    const int status = statusAt (folder, name, there, AT_SYMLINK_NOFOLLOW);
    if (status == ENOENT || status == ENOTDIR)
        return -1;
    if (status != 0)
        return status;
    if (const int error = statusOf (fd, held))
        return error;
    return there.st_dev == held.st_dev && there.st_ino == held.st_ino ? 0 : -1;
}

namespace
{
// 8 bytes from the kernel's random source without waiting for it (a
// sandbox's filter may refuse the call: any error says "none").
bool fromKernel (std::uint64_t& value) noexcept
{
#ifdef SYS_getrandom
    const auto n = ::syscall (SYS_getrandom, &value, sizeof (value), GRND_NONBLOCK);
    return n == (long) sizeof (value);
#else
    (void) value;
    return false;
#endif
}

// The same from /dev/urandom, where it can be opened.
bool fromDevice (std::uint64_t& value) noexcept
{
    const int fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    size_t got = 0;
    while (got < sizeof (value))
    {
        const auto n = ::read (fd, reinterpret_cast<char*> (&value) + got, sizeof (value) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    ::close (fd);
    return got == sizeof (value);
}

// Where no random source answers: the clock, the process and a counter,
// mixed. Names are made exclusively, so one that was taken costs only
// another try.
std::uint64_t fromClockAndProcess() noexcept
{
    static std::atomic<std::uint64_t> counter { 0 };
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    timespec wall {};
    ::clock_gettime (CLOCK_REALTIME, &wall);
    std::uint64_t x = (std::uint64_t) now.tv_sec * 1000000007ull ^ (std::uint64_t) now.tv_nsec
                      ^ ((std::uint64_t) wall.tv_nsec << 21) ^ ((std::uint64_t) ::getpid() << 40)
                      ^ (counter.fetch_add (1, std::memory_order_relaxed) * 0x9e3779b97f4a7c15ull);
    // splitmix64's finaliser spreads every input bit over the whole value.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::atomic<int> refusedSources { 0 };
} // namespace

std::string randomSuffix() noexcept
{
    // Never std::random_device: without a processor source it reads through
    // the C library's arc4random, which ends the process when the kernel's
    // source is refused (a sandbox's filter).
    const int refused = refusedSources.load (std::memory_order_relaxed);
    std::uint64_t value = 0;
    if (! ((refused & 1) == 0 && fromKernel (value)) && ! ((refused & 2) == 0 && fromDevice (value)))
        value = fromClockAndProcess();
    char text[17];
    std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) value);
    return text;
}

std::string numberedSuffix (int k) noexcept
{
    char text[17];
    std::snprintf (text, sizeof (text), "%016x", (unsigned int) k);
    return text;
}

void refuseRandomSourcesForTesting (bool kernel, bool device)
{
    refusedSources.store ((kernel ? 1 : 0) | (device ? 2 : 0), std::memory_order_relaxed);
}

namespace
{
// What removeOnlyIf adds to a name it sets aside, before the random ending.
constexpr std::string_view setAsideMark = ".removing-";
constexpr size_t suffixDigits = 16;
} // namespace

bool isSetAside (const std::string& name, const std::string& stem) noexcept
{
    if (name.size() <= stem.size() || name.compare (0, stem.size(), stem) != 0)
        return false;
    const std::string_view hex = "0123456789abcdef";
    for (std::string_view rest = std::string_view (name).substr (stem.size()); ! rest.empty();
         rest.remove_prefix (setAsideMark.size() + suffixDigits))
        if (rest.size() < setAsideMark.size() + suffixDigits || rest.substr (0, setAsideMark.size()) != setAsideMark
            || rest.substr (setAsideMark.size(), suffixDigits).find_first_not_of (hex) != std::string_view::npos)
            return false;
    return true;
}

int removeOnlyIf (int folder, const char* name, const std::function<bool (const struct stat&)>& isIt)
{
    struct stat there {};
    if (const int status = statusAt (folder, name, there, AT_SYMLINK_NOFOLLOW))
        return status == ENOTDIR ? ENOENT : status;
    if (! isIt (there))
        return ESTALE;
    // Aside first: a rename moves whatever is at the name at that moment,
    // so what is looked at next is what will be removed.
    const auto aside = std::string (name) + std::string (setAsideMark) + randomSuffix();
    // (Where the file system renames without flags only (FUSE), a plain
    // rename: nothing is at a name of this process's own.)
    int error = renameAt (folder, name, folder, aside.c_str(), RENAME_NOREPLACE);
    if (error == EINVAL || error == ENOSYS)
        error = renameAt (folder, name, folder, aside.c_str(), 0);
    if (error != 0)
        return error;
    struct stat moved {};
    const int status = statusAt (folder, aside.c_str(), moved, AT_SYMLINK_NOFOLLOW);
    if (status == 0 && isIt (moved))
        return removeAt (folder, aside.c_str(), S_ISDIR (moved.st_mode) ? AT_REMOVEDIR : 0);
    // Another program's file, put at the name in between: back it goes.
    if (status == 0)
        if (const int back = renameAt (folder, aside.c_str(), folder, name, RENAME_NOREPLACE);
            back == EINVAL || back == ENOSYS)
        {
            struct stat taken {};
            if (statusAt (folder, name, taken, AT_SYMLINK_NOFOLLOW) == ENOENT)
                renameAt (folder, aside.c_str(), folder, name, 0);
        }
    return status == 0 ? ESTALE : status;
}

void failForTesting (Call call, int error)
{
    if (call != Call::close)
        failing[(int) call].store (error, std::memory_order_relaxed);
}

int removeOnlyIfHeld (int folder, const char* name, int fd)
{
    struct stat held {};
    if (const int error = statusOf (fd, held))
        return error;
    return removeOnlyIf (folder, name, [&] (const struct stat& there)
                         { return there.st_dev == held.st_dev && there.st_ino == held.st_ino; });
}

void setObserverForTesting (std::function<void (const Seen&)> observer)
{
    auto& w = watch();
    const std::lock_guard<std::mutex> g (w.lock);
    w.set.store ((bool) observer, std::memory_order_release);
    w.observer = std::move (observer);
}
} // namespace vantrel::melvane::FolderCalls
