// Lets a test wait until another of its threads has gone to sleep in a
// blocking call (a wait on a condition or an event), without running the
// message loop meanwhile: for tests of what happens to a thread that waits.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport
{
// The kernel's id of the calling thread.
inline long currentThreadId() { return (long) ::syscall (SYS_gettid); }

// Whether the thread (of this process) is sleeping interruptibly, as a
// thread blocked on a futex is; from its line in /proc.
inline bool threadIsSleeping (long threadId)
{
    std::ifstream stat ("/proc/self/task/" + std::to_string (threadId) + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return false;
    // The state follows the command name, which is in parentheses.
    const auto close = line.rfind (')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Polls until the thread sleeps or the limit passes; true if it sleeps.
inline bool waitUntilThreadSleeps (long threadId, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! threadIsSleeping (threadId))
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}
} // namespace testsupport
