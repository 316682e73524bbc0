// The random endings of the names made in the settings folder: a sandbox
// that refuses the kernel's random source (a filter returning EPERM, which
// the C library's own random source answers by ending the process) or
// leaves no /dev/urandom still gets distinct names, and the host goes on.
#include "model/plugin/FolderCalls.h"

#include "model/plugin/SettingsFile.h"
#include "model/plugin/SettingsFileLock.h"
#include "model/plugin/SettingsFileWriter.h"
#include "support/OtherProgramsLock.h"
#include "support/UniqueTempFolder.h"

#include "support/FilterArch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace vantrel::melvane;

namespace
{
using testsupport::filterArch;

// getrandom refused with EPERM, as a sandbox's filter refuses it.
bool refuseGetrandom()
{
    std::vector<sock_filter> program {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned int) offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, filterArch, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned int) offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter { (unsigned short) program.size(), program.data() };
    return ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

bool isSixteenHexDigits (const std::string& s)
{
    return s.size() == 16 && s.find_first_not_of ("0123456789abcdef") == std::string::npos;
}
} // namespace

TEST (FolderCalls, RandomNamesNeverEndTheProcessWhateverSourceIsRefused)
{
    struct Case
    {
        const char* what;
        bool filter, noDevice;
    };
    for (const auto& c : { Case { "every source answers", false, false },
                           Case { "the kernel's source refused by a filter", true, false },
                           Case { "the kernel's source refused and no /dev/urandom", true, true } })
    {
        SCOPED_TRACE (c.what);
        const auto folder = testsupport::createUniqueTempFolder ("melvane-random");
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // 3: a name is not what it should be; 4: two names alike; 5: a
            // write failed. Where no filter can be installed (a 32-bit
            // program emulated in user mode), the kernel's source is
            // refused by the layer's own test switch.
            bool filtered = false;
            if (c.filter && ! (filtered = refuseGetrandom()))
                std::fprintf (stderr, "(no system-call filter here: the kernel's source is refused without one)\n");
            FolderCalls::refuseRandomSourcesForTesting (c.filter && ! filtered, c.noDevice);
            std::set<std::string> seen;
            for (int i = 0; i < 500; ++i)
            {
                const auto name = FolderCalls::randomSuffix();
                if (! isSixteenHexDigits (name))
                    ::_exit (3);
                if (! seen.insert (name).second)
                    ::_exit (4);
            }
            // A write makes its private folder under such a name.
            const auto file = folder.getChildFile ("Melvane.settings");
            SettingsFileLock lock (file);
            juce::StringPairArray values;
            values.set ("key", "value");
            const bool written = lock.lock (0)
                                 && SettingsFileWriter::write (file, SettingsFileWriter::encode (values, juce::PropertiesFile::storeAsCompressedBinary),
                                                               lock, FileStatus::Identity::none())
                                        .wasWritten();
            ::_exit (written ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        folder.deleteRecursively();
        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        EXPECT_EQ (WEXITSTATUS (status), 0);
    }
}

// The record locks the plug-in takes and asks about, on both word sizes
// (64-bit offsets with open-file-description locks): asked on a file open
// for reading only, any POSIX or open-file-description lock another holds,
// shared or exclusive, is seen, and none taken; a shared one is taken on a
// file open for reading only, an exclusive one needs it open for writing;
// the plug-in's own shared lock keeps another program's lockf out until it
// is let go of, and its exclusive one every record lock.
TEST (FolderCalls, RecordLocksSeeEveryOtherRecordLockAndAreSeen)
{
    using testsupport::LockKind;
    const auto folder = testsupport::createUniqueTempFolder ("melvane-folder-calls-locks");
    const auto file = folder.getChildFile ("Melvane.settings");
    ASSERT_TRUE (file.replaceWithText ("settings"));
    const auto path = file.getFullPathName().toStdString();
    const int reading = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    const int writing = ::open (path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (reading, 0);
    ASSERT_GE (writing, 0);

    bool held = true;
    ASSERT_EQ (FolderCalls::recordLockHeld (reading, held), 0);
    EXPECT_FALSE (held) << "no lock yet";
    for (const auto kind : { LockKind::posixShared, LockKind::posixExclusive, LockKind::ofdShared, LockKind::ofdExclusive })
    {
        SCOPED_TRACE (testsupport::nameOf (kind));
        testsupport::OtherProgramsLock other (path, kind);
        ASSERT_TRUE (other.held);
        ASSERT_EQ (FolderCalls::recordLockHeld (reading, held), 0);
        EXPECT_TRUE (held);
        EXPECT_EQ (FolderCalls::recordLock (writing, F_WRLCK), EWOULDBLOCK);
        EXPECT_EQ (FolderCalls::recordLock (reading, F_RDLCK), testsupport::isShared (kind) ? 0 : EWOULDBLOCK);
        EXPECT_EQ (FolderCalls::recordLock (reading, F_UNLCK), 0);
    }
    // A flock is another kind: not seen.
    {
        testsupport::OtherProgramsLock other (path, LockKind::flockExclusive);
        ASSERT_TRUE (other.held);
        ASSERT_EQ (FolderCalls::recordLockHeld (reading, held), 0);
        EXPECT_FALSE (held);
    }

    EXPECT_EQ (FolderCalls::recordLock (reading, F_WRLCK), EBADF) << "exclusive needs the file open for writing";
    ASSERT_EQ (FolderCalls::recordLock (reading, F_RDLCK), 0);
    ASSERT_EQ (FolderCalls::recordLockHeld (reading, held), 0);
    EXPECT_FALSE (held) << "its own lock is not another's";
    {
        testsupport::OtherProgramsLock lockf (path, LockKind::posixExclusive);
        EXPECT_FALSE (lockf.held) << "lockf kept out by the shared lock";
        testsupport::OtherProgramsLock reader (path, LockKind::posixShared);
        EXPECT_TRUE (reader.held) << "a shared one is shared";
    }
    ASSERT_EQ (FolderCalls::recordLock (reading, F_UNLCK), 0);
    {
        testsupport::OtherProgramsLock lockf (path, LockKind::posixExclusive);
        EXPECT_TRUE (lockf.held) << "let go of";
    }
    ASSERT_EQ (FolderCalls::recordLock (writing, F_WRLCK), 0);
    for (const auto kind : { LockKind::posixShared, LockKind::posixExclusive, LockKind::ofdShared, LockKind::ofdExclusive })
    {
        testsupport::OtherProgramsLock other (path, kind);
        EXPECT_FALSE (other.held) << testsupport::nameOf (kind) << " kept out by the exclusive lock";
    }
    ::close (reading);
    ::close (writing);
    folder.deleteRecursively();
}
