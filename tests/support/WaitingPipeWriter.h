// Another program writing into a pipe, as `echo data > pipe` does: a
// process of its own that waits in its open of the pipe until a reader
// comes, then writes its data and ends. A reader that opens the pipe and
// closes it again lets it go, and it dies of SIGPIPE with its data.
//
// Whether it is still waiting is read from the kernel's own account of the
// process (its state, and where it sleeps when the kernel shows that), not
// from a time waited: a writer once let go is runnable at once.
#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport
{
class WaitingPipeWriter
{
public:
    static constexpr const char* data = "data\n";

    // Starts the writer on the pipe at path (which must be a pipe).
    explicit WaitingPipeWriter (const juce::File& pipe)
    {
        const auto path = pipe.getFullPathName().toStdString();
        // Held, so that the pipe can be read to its end wherever it is
        // renamed meanwhile.
        held = ::open (path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        pid = ::fork();
        if (pid == 0)
        {
            ::signal (SIGPIPE, SIG_DFL);
            const int fd = ::open (path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                ::_exit (2);
            const size_t size = sizeof ("data\n") - 1;
            ::_exit (::write (fd, data, size) == (ssize_t) size ? 0 : 3);
        }
    }

    ~WaitingPipeWriter()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            reap();
        }
        if (held >= 0)
            ::close (held);
    }

    WaitingPipeWriter (const WaitingPipeWriter&) = delete;
    WaitingPipeWriter& operator= (const WaitingPipeWriter&) = delete;

    // Waits (seconds at most) until it waits in its open of the pipe.
    bool isWaiting()
    {
        for (const auto end = now() + std::chrono::seconds (20); now() < end;)
        {
            if (isBlockedInOpen())
                return true;
            if (state() == 'Z' || state() == 0)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    // Whether it still waits in its open: once it is not runnable (a
    // writer let go is runnable until it has written, or died), seconds at
    // most.
    bool stillWaiting()
    {
        for (const auto end = now() + std::chrono::seconds (20); now() < end;)
        {
            const char s = state();
            if (s != 'R' && s != 'D' && s != 'W')
                return isBlockedInOpen();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    // Lets it go (opens the pipe for reading) and reads what it writes to
    // the end (seconds at most); ended says whether it then ended of itself
    // with its data written.
    std::string letGo (bool& ended)
    {
        ended = false;
        std::string got;
        if (held < 0 || pid <= 0)
            return got;
        const auto own = "/proc/self/fd/" + std::to_string (held);
        const int fd = ::open (own.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return got;
        for (const auto end = now() + std::chrono::seconds (20); now() < end;)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, 100) < 0 && errno != EINTR)
                break;
            char buffer[64];
            const auto n = ::read (fd, buffer, sizeof (buffer));
            if (n > 0)
                got.append (buffer, (size_t) n);
            else if (n == 0 && ! got.empty())
                break; // its end
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        ::close (fd);
        const int status = reap();
        ended = WIFEXITED (status) && WEXITSTATUS (status) == 0;
        return got;
    }

    // How it ended, in words, for a failure's message ("still running" while it runs).
    std::string describe()
    {
        if (pid <= 0)
            return "ended";
        int status = 0;
        const pid_t r = ::waitpid (pid, &status, WNOHANG);
        if (r == 0)
            return std::string ("still running, state ") + state();
        pid = -1;
        if (WIFSIGNALED (status))
            return "killed by signal " + std::to_string (WTERMSIG (status));
        return "ended with status " + std::to_string (WEXITSTATUS (status));
    }

private:
    static std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

    // Its state as the kernel gives it ('S' sleeping, 'R' runnable, 'Z' ended); 0 when unknown.
    char state() const
    {
        if (pid <= 0)
            return 0;
        std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
        std::string line;
        std::getline (in, line);
        const auto close = line.rfind (')');
        return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
    }

    // Asleep in its open of the pipe: where it sleeps, where the kernel
    // shows that ("0" or nothing where it does not).
    bool isBlockedInOpen() const
    {
        if (state() != 'S')
            return false;
        std::ifstream in ("/proc/" + std::to_string (pid) + "/wchan");
        std::string where;
        std::getline (in, where);
        return where.empty() || where == "0" || where == "wait_for_partner" || where == "fifo_open";
    }

    int reap()
    {
        int status = 0;
        if (pid > 0)
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        pid = -1;
        return status;
    }

    pid_t pid = -1;
    int held = -1;
};
} // namespace testsupport
