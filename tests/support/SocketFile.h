// A Unix socket bound at a file's place, for tests of code that meets one
// where it expects a plain file.
#pragma once

#include <juce_core/juce_core.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace testsupport
{
// A listening-free socket at the file's place; returns its descriptor (the
// caller closes it), or -1 when it cannot be made there.
inline int bindSocketAt (const juce::File& f)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = f.getFullPathName().toStdString();
    if (fd < 0 || path.size() >= sizeof (address.sun_path))
    {
        if (fd >= 0)
            ::close (fd);
        return -1;
    }
    std::copy (path.begin(), path.end(), address.sun_path);
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
        return fd;
    ::close (fd);
    return -1;
}
} // namespace testsupport
