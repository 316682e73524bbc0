// A lock file that cannot be made or used is reported at once, with what
// is wrong and where, never as a lock someone else holds. (Waiting for and
// handing over a held lock: SettingsFileTest.)
#include "model/plugin/SettingsFileLock.h"

#include "support/SocketFile.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using vantrel::melvane::SettingsFileLock;

TEST (SettingsFileLock, ALockFileThatCannotBeUsedIsRefusedAtOnceWithItsReason)
{
    // A folder of its own, so no other test's lock file can share this path.
    const auto folder = testsupport::createUniqueTempFolder ("melvane-lock");
    const auto settingsFile = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (settingsFile);
    // Kept outside the cases so the loop can close the socket a case bound, before the next case
    // reuses the path.
    int socketFd = -1;

    struct Case
    {
        const char* what;
        std::function<juce::File()> arrange; // the settings file to lock
        SettingsFileLock::Failure failure;
        // Only a part of the message that describeFailure must contain.
        const char* said;
    };
    const std::vector<Case> cases {
        { "a directory", [&] { lockFile.createDirectory(); return settingsFile; },
          SettingsFileLock::Failure::notAFile, "the lock file Melvane.settings.lock is a directory" },
        { "a link to a file", [&] { folder.getChildFile ("target").replaceWithText ("");
                                    // The link is made at the lock file's path and points to an
                                    // existing file, so the lock is refused even though the link
                                    // leads to a real file.
                                    folder.getChildFile ("target").createSymbolicLink (lockFile, true);
                                    return settingsFile; },
          SettingsFileLock::Failure::notAFile, "the lock file Melvane.settings.lock is a symbolic link" },
        { "a dangling link", [&] { folder.getChildFile ("nowhere").createSymbolicLink (lockFile, true); return settingsFile; },
          SettingsFileLock::Failure::notAFile, "is a symbolic link" },
        { "a socket", [&] { socketFd = testsupport::bindSocketAt (lockFile); return settingsFile; },
          SettingsFileLock::Failure::notAFile, "is a socket" },
        { "a pipe", [&] { ::mkfifo (lockFile.getFullPathName().toRawUTF8(), 0600); return settingsFile; },
          SettingsFileLock::Failure::notAFile, "is a pipe" },
        { "a file where the folder should be",
          [&] { folder.getChildFile ("file").replaceWithText ("");
                // The settings path lies under a regular file, so its folder cannot be created,
                // which is a different failure from notAFile.
                return folder.getChildFile ("file").getChildFile ("Melvane.settings"); },
          SettingsFileLock::Failure::folderNotWritable, "the settings folder cannot be made, so the lock file "
                                                        "Melvane.settings.lock cannot be created in it" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (lockFile.getFullPathName().toRawUTF8());
        lockFile.deleteRecursively();
        SettingsFileLock lock (c.arrange());

        // Far longer than any test may run: a refusal that waited would show.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // A timeout of 600000 ms, against an allowed elapsed time of 60000 ms, so any waiting
        // before refusing would fail the check below.
        EXPECT_FALSE (lock.lock (600000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 60000.0) << "refused at once";
        EXPECT_FALSE (lock.isLocked());
        EXPECT_EQ (lock.getFailure(), c.failure);
        EXPECT_TRUE (lock.describeFailure().contains (c.said)) << lock.describeFailure();
        // Closing the socket keeps its descriptor from outliving its case.
        if (socketFd >= 0)
            ::close (socketFd);
        socketFd = -1;
    }

    // A lock held elsewhere is the one failure that waiting may mend.
    ::unlink (lockFile.getFullPathName().toRawUTF8());
    // Two lock objects on one file in the same process: the second is refused as busy while the
    // first holds the lock.
    SettingsFileLock holder (settingsFile), waiter (settingsFile);
    ASSERT_TRUE (holder.lock (0));
    EXPECT_FALSE (waiter.lock (0));
    EXPECT_EQ (waiter.getFailure(), SettingsFileLock::Failure::busy);
    holder.unlock();
    EXPECT_TRUE (waiter.lock (0));
    // A successful lock resets the recorded failure to none.
    EXPECT_EQ (waiter.getFailure(), SettingsFileLock::Failure::none);
    folder.deleteRecursively();
}
