// A lock another program holds on a file, of every kind Linux has: flock,
// POSIX record locks (fcntl, lockf) and open-file-description locks,
// shared or exclusive. flock and record locks do not see each other; POSIX
// and open-file-description locks do. A POSIX lock belongs to a process
// (and a close of any descriptor of the file in it drops it), so it is
// taken in a child process of its own; flock and open-file-description
// locks belong to the open file, so a descriptor of the holder's own in
// this process stands for another program.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace testsupport
{
enum class LockKind
{
    flockShared,
    flockExclusive,
    posixShared,
    posixExclusive,
    ofdShared,
    ofdExclusive
};

inline const char* nameOf (LockKind kind)
{
    switch (kind)
    {
        case LockKind::flockShared: return "a shared flock";
        case LockKind::flockExclusive: return "an exclusive flock";
        case LockKind::posixShared: return "a shared POSIX record lock";
        case LockKind::posixExclusive: return "an exclusive POSIX record lock (lockf)";
        case LockKind::ofdShared: return "a shared open-file-description lock";
        case LockKind::ofdExclusive: return "an exclusive open-file-description lock";
    }
    return "?";
}

inline bool isShared (LockKind kind)
{
    return kind == LockKind::flockShared || kind == LockKind::posixShared || kind == LockKind::ofdShared;
}

// Closes every descriptor a forked child inherited but keep (the holder's
// own): the parent's open files (a held lock file among them) stay the
// parent's alone. (Closing them in the child drops none of the parent's
// locks: the parent still holds those open files.)
inline void closeInheritedBut (int keep1, int keep2 = -1)
{
    const long most = ::sysconf (_SC_OPEN_MAX);
    for (int fd = 3; fd < (most > 0 && most < 65536 ? most : 4096); ++fd)
        if (fd != keep1 && fd != keep2)
            ::close (fd);
}

// Takes the lock on path and holds it until it goes (or letGo); held says
// whether it was had. writeBack (POSIX exclusive only): the holder also
// writes these bytes into the file through its locked descriptor when it
// lets go, as a program that takes lockf, reads and writes back does.
class OtherProgramsLock
{
public:
    OtherProgramsLock (const std::string& path, LockKind kind, std::string writeBack = {})
    {
        const bool shared = isShared (kind);
        const int flags = (shared ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
        if (kind == LockKind::posixShared || kind == LockKind::posixExclusive)
        {
            int toChild[2], fromChild[2];
            if (::pipe2 (toChild, O_CLOEXEC) != 0)
                return;
            if (::pipe2 (fromChild, O_CLOEXEC) != 0)
            {
                ::close (toChild[0]);
                ::close (toChild[1]);
                return;
            }
            child = ::fork();
            if (child == 0)
            {
                closeInheritedBut (toChild[0], fromChild[1]);
                const int fd = ::open (path.c_str(), flags);
                struct flock whole {};
                whole.l_type = shared ? F_RDLCK : F_WRLCK;
                whole.l_whence = SEEK_SET;
                const char had = fd >= 0 && ::fcntl (fd, F_SETLK, &whole) == 0 ? 1 : 0;
                [[maybe_unused]] auto told = ::write (fromChild[1], &had, 1);
                char go = 0;
                while (::read (toChild[0], &go, 1) < 0 && errno == EINTR) {}
                if (had && ! writeBack.empty())
                {
                    const bool written = ::pwrite (fd, writeBack.data(), writeBack.size(), 0) == (ssize_t) writeBack.size()
                                         && ::ftruncate (fd, (off_t) writeBack.size()) == 0;
                    ::_exit (written ? 0 : 2);
                }
                ::_exit (0);
            }
            ::close (toChild[0]);
            ::close (fromChild[1]);
            if (child < 0)
            {
                ::close (toChild[1]);
                ::close (fromChild[0]);
                return;
            }
            release = toChild[1];
            char had = 0;
            while (::read (fromChild[0], &had, 1) < 0 && errno == EINTR) {}
            ::close (fromChild[0]);
            held = had == 1;
            return;
        }
        fd = ::open (path.c_str(), flags);
        if (fd < 0)
            return;
        if (kind == LockKind::flockShared || kind == LockKind::flockExclusive)
            held = ::flock (fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
        else
        {
            struct flock whole {};
            whole.l_type = shared ? F_RDLCK : F_WRLCK;
            whole.l_whence = SEEK_SET;
            held = ::fcntl (fd, F_OFD_SETLK, &whole) == 0;
        }
    }
    ~OtherProgramsLock() { letGo(); }
    OtherProgramsLock (const OtherProgramsLock&) = delete;
    OtherProgramsLock& operator= (const OtherProgramsLock&) = delete;

    // Lets go (the holder writes back first, where it was asked to); true
    // when what it was to write back, if anything, was written.
    bool letGo()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        if (release >= 0)
            ::close (release);
        release = -1;
        if (child > 0)
        {
            int status = 0;
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
            child = -1;
            wroteBack = WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }
        return wroteBack;
    }

    bool held = false;

private:
    int fd = -1;
    pid_t child = -1;
    int release = -1;
    bool wroteBack = true;
};
} // namespace testsupport
