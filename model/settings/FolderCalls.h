// Every system call the plug-in makes on its settings folder and the files
// in it: the screen's reading, the lock's, the writer's and the move from
// the old place. One small layer, so that each call can be watched: tests
// set an observer that is told before and after every call, and act there
// as another program would (rename a file over the settings file, remove
// the lock file, kill the process), one call at a time.
//
// Each call returns 0 or the system's error number (never -1 and errno);
// a call interrupted by a signal is made again. Names are relative to a
// folder descriptor (AT_FDCWD for a path).
//
// Threads: any thread. The observer is read under a lock; calls made by the
// observer itself (on its thread, while it runs) are not observed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace vantrel::melvane::FolderCalls
{
enum class Call
{
    open,       // openat
    status,     // fstatat, or fstat of an open file (name null)
    readLink,   // readlinkat
    access,     // faccessat
    read,       // read
    write,      // write
    seek,       // lseek
    sync,       // fsync
    remove,     // unlinkat
    rename,     // renameat2
    link,       // linkat
    symlink,    // symlinkat
    makeFolder, // mkdirat
    owner,      // fchown, fchownat
    mode,       // fchmod
    lock,       // flock
    close,      // close
    list,       // the entries of a folder (readdir)
    recordLock, // fcntl: an open-file-description record lock, taken, let go or asked about
    flags,      // ioctl FS_IOC_GETFLAGS: a file's attributes (immutable, append-only)
    attributes  // statx of an open file or folder: its attributes (immutable, append-only)
};

const char* nameOf (Call call) noexcept;

int openAt (int folder, const char* name, int flags, mode_t mode, int& fd);
int statusAt (int folder, const char* name, struct stat& info, int flags);
int statusOf (int fd, struct stat& info);
int readLinkAt (int folder, const char* name, std::string& target);
int accessAt (int folder, const char* name, int mode, int flags);
// Reads or writes up to size bytes; done says how many (0 at the end).
int readSome (int fd, void* data, size_t size, size_t& done);
int writeSome (int fd, const void* data, size_t size, size_t& done);
int seekTo (int fd, off_t offset);
int sync (int fd);
int removeAt (int folder, const char* name, int flags);
int renameAt (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags);
int linkAt (int fromFolder, const char* from, int toFolder, const char* to, int flags);
int symlinkAt (const char* target, int folder, const char* name);
int makeFolderAt (int folder, const char* name, mode_t mode);
int changeOwner (int fd, uid_t owner, gid_t group);
// fchownat: with AT_EMPTY_PATH and an empty name, of what fd (an O_PATH
// descriptor too) is itself, a symbolic link included.
int changeOwnerAt (int folder, const char* name, uid_t owner, gid_t group, int flags);
int changeMode (int fd, mode_t mode);
int lock (int fd, int operation);
int close (int fd);

// Record locks (fcntl), which flock does not see, nor they it: another
// program may hold a POSIX record lock (fcntl, lockf) or an
// open-file-description lock on a file, shared or exclusive. These take
// and ask about open-file-description locks over the whole file: they
// conflict with both kinds (a POSIX lock of this very process too), belong
// to the open file like a flock, and are dropped when its last descriptor
// closes. (64-bit offsets on both word sizes.)
// Takes (F_RDLCK, F_WRLCK) or lets go of (F_UNLCK) such a lock without
// waiting: 0; EWOULDBLOCK only while another holds one that conflicts;
// else the command was refused (never EWOULDBLOCK then): EBADF (F_WRLCK on
// a file not open for writing); EINVAL, ENOLCK, EOPNOTSUPP (a file system
// that takes no record locks); EPERM, EACCES or any other answer of a
// sandbox's filter. A filter may answer EACCES or EAGAIN, the answers of a
// conflict too: such an answer is a conflict only where the query (asked
// for the same lock) sees another's lock; otherwise it is a refusal
// (EACCES). A lock is taken only where the query is answered too (a filter
// may refuse the query alone): where it is refused, the lock is let go of
// at once and the taking is a refusal, so that the classic query that
// recordLockHeld asks then never meets a lock of this process's own.
int recordLock (int fd, short type);
// Whether anyone but this open file holds a record lock of either kind on
// the file, shared or exclusive (asked as for an exclusive lock, which
// takes none and needs no write access): 0 and held, else the error of a
// refused query (never EWOULDBLOCK: a refusal is no one's lock). Where the
// open-file-description query is refused (a sandbox's filter), the
// classic POSIX query is asked instead: it sees the record locks of every
// other process, of both kinds (and the open-file-description locks of
// this process, of which recordLock then takes none).
int recordLockHeld (int fd, bool& held);

// Tests: which record-lock commands answer the error without being made,
// as under a sandbox's filter: the open-file-description taking and
// letting go, its query, and the classic POSIX query.
struct RefusedRecordLocks
{
    bool taking = true, query = true, classicQuery = false;
};
// 0 ends it.
void refuseRecordLocksForTesting (int error, RefusedRecordLocks which);
// Every open-file-description lock command (asking too, unless queryToo
// is false); the classic POSIX query is still made.
void refuseOpenFileLocksForTesting (int error, bool queryToo = true);

// The file's attributes (FS_IOC_GETFLAGS: FS_IMMUTABLE_FL, FS_APPEND_FL...):
// 0 and flags, else the error (ENOTTY, EOPNOTSUPP: a file system without
// them; EBADF: a descriptor that holds the file for its path only, O_PATH,
// as for a folder this user may not read).
int fileFlags (int fd, unsigned int& flags);

// The same as statx reports them, asked of the descriptor itself
// (AT_EMPTY_PATH): an O_PATH descriptor too, which needs no read
// permission. 0 with attributes (STATX_ATTR_IMMUTABLE, STATX_ATTR_APPEND...)
// and mask (those of them this file system reports: one that reports none
// of them here may still keep them, for the ioctl to tell), else the error
// (a sandbox's filter).
int statusAttributes (int fd, std::uint64_t& attributes, std::uint64_t& mask);

// The entry in /proc through which the very file an open descriptor (an
// O_PATH one too) holds is reopened or linked, whatever is at its name by
// now: "/proc/self/fd/<fd>". Where /proc is not there (a chroot, a minimal
// container), opening or linking it fails (ENOENT).
std::string entryOf (int fd);

// Tests: entryOf names "<folder>/self/fd/<fd>" instead (an empty folder
// stands for a /proc that is not mounted); empty ends it.
void setProcFolderForTesting (std::string folder);

// Opens for reading the very regular file held (an O_PATH descriptor of
// it, looked at as name in folder, followed or not): through its entry in
// /proc. Where that cannot be opened (no /proc, or a file system that
// opens no file of which another took the name meanwhile, as FUSE may), by
// name, never followed unless follow, never waited on, only while the name
// still shows the file held, and kept only when what was opened is that
// very file (held open meanwhile, its number goes to no other file).
// 0 with fd open for reading (O_NONBLOCK, close-on-exec, no terminal) and
// info its status; ESTALE when the name no longer holds the file held
// (removed, or another file put there: look again); else the error of
// opening the file itself (still at the name), or of a status.
int reopenForReading (int held, int folder, const char* name, bool follow, int& fd, struct stat& info);

// Opens name in folder for reading only when it is a regular file. What is
// there is first looked at through a descriptor that opens nothing
// (O_PATH): a pipe, device or socket is never opened (a writer waiting on a
// pipe is never let go, a device never woken), and the file then opened for
// reading is that very file, reopened through the descriptor that looked at
// it (reopenForReading: by name only where /proc cannot reopen it, and
// then only when the name still holds that file). follow: a symbolic link
// is followed (else the link itself is looked at, and is no regular file).
// 0 with fd open for reading (O_NONBLOCK, close-on-exec, no terminal) and
// info its status; 0 with fd -1 and info the status of what is there when
// it is no regular file; ESTALE when the file looked at was removed or
// another put at the name before it was opened (look again); else the
// error of a call (fd -1).
int openRegularForReading (int folder, const char* name, bool follow, int& fd, struct stat& info);

// The names in folder (at) that start with prefix, "." and ".." aside:
// read from the folder opened once more for reading (a folder this user
// may not read cannot be listed: EACCES then).
int listFolder (int folder, const char* at, const std::string& prefix, std::vector<std::string>& names);

// Tests: the folder at path (as it is now: its device and inode) cannot be
// listed (error, as for a user without read permission, whoever runs the
// test); 0 ends it.
void refuseListingForTesting (const std::string& path, int error);

// An open file or folder, closed (through this layer) when it goes. Moves,
// never copies.
class Descriptor
{
public:
    Descriptor() noexcept = default;
    explicit Descriptor (int fd) noexcept : fd (fd) {}
    ~Descriptor() { reset(); }
    Descriptor (Descriptor&& other) noexcept : fd (other.release()) {}
    Descriptor& operator= (Descriptor&& other) noexcept
    {
        if (this != &other)
            reset (other.release());
        return *this;
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }
    int release() noexcept
    {
        const int was = fd;
        fd = -1;
        return was;
    }
    // Closes the file held (if any) and holds fd instead; the error of the close.
    int reset (int newFd = -1)
    {
        const int was = fd;
        fd = newFd;
        return was >= 0 ? close (was) : 0;
    }

private:
    int fd = -1;
};

// Whether name in folder (not followed) is the file open as fd: the same
// device and inode. Sound only while fd is held open (an inode number is
// free for reuse once no name and no descriptor hold its file). 0 when it
// is, -1 when it names another file or none, else the error of a status.
int names (int folder, const char* name, int fd);

// Removes name from folder only while it is what isIt says (given the
// status of what is there, not followed), and never what another program
// puts at the name meanwhile: what is there is first renamed aside to a
// name of its own in the same folder, looked at there, and removed only
// when it is the one; anything else goes back to name (unless name was
// taken again meanwhile: then it stays aside, whole). 0 when removed,
// ENOENT when nothing was there, ESTALE when something else was (left
// whole), else the error of a call.
int removeOnlyIf (int folder, const char* name, const std::function<bool (const struct stat&)>& isIt);

// Whether name is what removeOnlyIf sets a file at stem aside as: stem,
// then ".removing-" and 16 hex digits (randomSuffix), once or more (a file
// set aside that is being removed in its turn is set aside once more).
// What a removal killed half-way leaves at such a name is the plug-in's.
bool isSetAside (const std::string& name, const std::string& stem) noexcept;

// 16 hex digits from the system's random source: the end of a name that no
// other process (nor a forked child of this one) makes too. The kernel's
// source is asked without waiting, then /dev/urandom; where both are
// refused (a sandbox), the clock, the process id and a counter. Never
// throws, never ends the process. (Every such name is made exclusively: a
// name taken means another try.)
std::string randomSuffix() noexcept;

// The k-th of the endings a name made exclusively is given where its
// folder cannot be listed: 16 hex digits, the number k. What a killed
// process left under such names is found by them.
std::string numberedSuffix (int k) noexcept;

// Tests: the kernel's source, /dev/urandom, or both act as refused.
void refuseRandomSourcesForTesting (bool kernel, bool device);

// Tests: every later call of this kind (close aside) fails with error
// without being made, the observer told of it before and after as of any
// call; 0 ends it. (A refusal the kernel gives only in some settings, such
// as a hard link to another user's file, made where the kernel would not
// give it.)
void failForTesting (Call call, int error);

// removeOnlyIf for the file held open as fd.
int removeOnlyIfHeld (int folder, const char* name, int fd);

// Tests: filter is given the status of every successful status call (the
// folder or open file, and the name, null for an open file) and may change
// it, as a file system whose times do not show a write (FAT through FUSE)
// would report it; empty ends it. Not run for the filter's own calls.
void setStatusFilterForTesting (std::function<void (int folder, const char* name, struct stat& info)> filter);

// What a test is told of one call.
struct Seen
{
    Call call;
    bool after;        // false: about to be made; true: made
    int folder;        // the folder descriptor the name is relative to (or the fd acted on)
    const char* name;  // the name acted on (the first of two), null for a call on an open file
    const char* other; // rename, link: the second name; symlink: the target
    int error;         // after: the call's outcome
};

// Tests: observer is told before and after every call of this layer made
// on any thread (but its own calls); empty ends it.
void setObserverForTesting (std::function<void (const Seen&)> observer);
} // namespace vantrel::melvane::FolderCalls
