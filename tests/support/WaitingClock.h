// A clock of the time the calling thread spent waiting, in ms, for the
// upper bounds of tests that check a change waits once: the wall clock less
// the time the thread ran and the time it stood ready in a queue for a
// processor (the kernel's schedstat of the thread). A sleep or a blocked
// call counts whole; a machine busy with other tests, or a sanitizer's
// slower code, adds nothing. Where the kernel tells neither, the wall clock.
// (Lower bounds, "it waited at least this long", stay on the wall clock:
// the code waits until a wall-clock deadline, running part of the time.)
#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace testsupport
{
inline double waitingNowMs()
{
    const auto wall = juce::Time::getMillisecondCounterHiRes();
    const int fd = ::open ("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return wall;
    char text[128] {};
    const auto n = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    unsigned long long ran = 0, queued = 0;
    const char* const end = text + std::max<ssize_t> (n, 0);
    const auto first = std::from_chars (text, end, ran);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' '
        || std::from_chars (first.ptr + 1, end, queued).ec != std::errc())
        return wall;
    return wall - (double) (ran + queued) / 1.0e6;
}
} // namespace testsupport
