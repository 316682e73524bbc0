#include "model/plugin/SettingsFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantrel::melvane
{
SettingsFileLock::SettingsFileLock (const juce::File& settingsFile)
    : lockFile (getLockFile (settingsFile))
{
}

SettingsFileLock::~SettingsFileLock()
{
    unlock();
}

juce::File SettingsFileLock::getLockFile (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
}

bool SettingsFileLock::lock (int timeoutMs)
{
    if (locked)
        return true;
    if (lockFile == juce::File())
        return false;

    if (descriptor < 0)
    {
        if (! lockFile.getParentDirectory().createDirectory())
            return false;
        // Not followed through a link; closed in child processes.
        descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0)
            return false;
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    int pauseMs = 1;
    for (;;)
    {
        if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break; // no such lock on this file system: cannot be had
        const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
        if (waited >= timeoutMs)
            break;
        juce::Thread::sleep (juce::jmin (pauseMs, juce::jmax (1, timeoutMs - (int) waited)));
        pauseMs = juce::jmin (pauseMs * 2, 10);
    }

    ::close (descriptor);
    descriptor = -1;
    return false;
}

void SettingsFileLock::unlock()
{
    if (descriptor >= 0)
    {
        if (locked)
            ::flock (descriptor, LOCK_UN);
        ::close (descriptor);
    }
    descriptor = -1;
    locked = false;
}
} // namespace vantrel::melvane
