// The lock under which a settings file is reloaded, changed and written
// back. Several processes share the per-user settings file (two hosts, a
// host and its plug-in scanner), and several plug-in instances may run in
// one process: each instance's change must start from the file as the last
// writer left it, or one of two savers silently drops the other's change.
//
// The lock is an advisory exclusive lock (flock) on a small file beside the
// settings file ("<name>.lock", created when missing, never removed, empty).
// It belongs to the open file, not to the process, so two objects in one
// process exclude each other as two processes do; the system drops it when
// its holder ends, even by a crash. Taking it never blocks: it is tried
// again at short intervals until the time limit passes, and a lock that
// cannot be had by then is reported as such (the caller gives up).
//
// The settings file itself cannot carry the lock: the framework replaces it
// by renaming a new file over it.
//
// Threads: one object per thread; any thread. lock() sleeps while it waits.
#pragma once

#include <juce_core/juce_core.h>

namespace vantrel::melvane
{
class SettingsFileLock
{
public:
    // A reload-change-write takes milliseconds: a holder that keeps the
    // lock for seconds is stuck, and the user is better told at once.
    static constexpr int defaultTimeoutMs = 3000;

    explicit SettingsFileLock (const juce::File& settingsFile);
    ~SettingsFileLock();

    // Takes the lock within the time limit; true when held (also when it
    // was already held by this object). False when the lock file cannot be
    // made or opened, or someone else holds it for the whole time.
    bool lock (int timeoutMs = defaultTimeoutMs);
    void unlock();
    bool isLocked() const noexcept { return locked; }

    static juce::File getLockFile (const juce::File& settingsFile);

private:
    juce::File lockFile;
    int descriptor = -1;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};
} // namespace vantrel::melvane
