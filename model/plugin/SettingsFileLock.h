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
// cannot be had by then is reported as such (the caller gives up). A lock
// file that cannot be made or used (a folder that cannot be written, a
// directory, link or socket at its place) is reported at once, with what is
// wrong: waiting would not mend it.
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

    // Why the last lock() failed.
    enum class Failure
    {
        none,
        busy,              // someone else held it for the whole time
        folderNotWritable, // the folder cannot be made or written: no lock file can be created
        notAFile,          // a directory, link, socket, pipe or device is at the lock file's place
        cannotOpen,        // the lock file is there but cannot be opened, or cannot be created
        notSupported       // the file system takes no such lock
    };

    // Takes the lock within the time limit; true when held (also when it
    // was already held by this object). False when someone else holds it
    // for the whole time, and at once when the lock file cannot be made,
    // opened or locked at all (getFailure says which).
    bool lock (int timeoutMs = defaultTimeoutMs);
    void unlock();
    bool isLocked() const noexcept { return locked; }

    Failure getFailure() const noexcept { return failure; }
    // What is wrong, in words for the user, naming the lock file ("the lock
    // file Melvane.settings.lock is a directory, not an ordinary file");
    // empty without a failure.
    juce::String describeFailure() const;
    // The system's words for the failure ("Permission denied"), when it gave any.
    juce::String describeCause() const;

    const juce::File& getLockFile() const noexcept { return lockFile; }
    static juce::File getLockFile (const juce::File& settingsFile);

private:
    bool fail (Failure why, int error = 0, const char* kind = nullptr);
    bool failToOpen (int error);

    juce::File lockFile;
    int descriptor = -1;
    bool locked = false;
    Failure failure = Failure::none;
    int failureError = 0;
    const char* failureKind = nullptr; // what is at the lock file's place

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};
} // namespace vantrel::melvane
