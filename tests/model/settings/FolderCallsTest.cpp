// The random endings of the names made in the settings folder: a sandbox
// that refuses the kernel's random source (a filter returning EPERM, which
// the C library's own random source answers by ending the process) or
// leaves no /dev/urandom still gets distinct names, and the host goes on.
#include "model/settings/FolderCalls.h"

#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileWriter.h"
#include "support/OtherProgramsLock.h"
#include "support/RefusedRecordLocks.h"
#include "support/UniqueTempFolder.h"
#include "support/WaitingPipeWriter.h"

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
#include <cstring>
#include <memory>
#include <optional>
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

// A sandbox's filter that refuses the open-file-description lock commands
// (EPERM mostly; EACCES and EAGAIN are also a conflict's answers), or a
// file system that takes no record locks (EINVAL, ENOLCK): the refusal is
// never taken for another's lock, and another program's record lock of
// either kind, shared or exclusive, is still seen (by the classic query).
// Where only the taking is refused and the query answers, a conflict is
// still told as one. Where only the query is refused (the lock itself
// passes), no lock is taken (the classic query asked then would see it as
// another's) and only another program's lock is seen; where every
// record-lock command is refused, the classic query too, its refusal is
// never "held" (EAGAIN included). Each row in a child process, under a
// real filter where one can be installed.
TEST (FolderCalls, ARefusedRecordLockCommandIsNoConflictAndOtherProgramsLocksAreStillSeen)
{
    using testsupport::LockKind;
    using Which = testsupport::RefusedLockCommands;
    struct Refusal
    {
        int error;
        Which which;
    };
    const Which openFileLocks { true, true, false }, takingOnly { true, false, false }, queryOnly { false, true, false },
        every { true, true, true };
    std::vector<Refusal> refusals { { EPERM, openFileLocks },  { EACCES, openFileLocks }, { EAGAIN, openFileLocks },
                                    { EINVAL, openFileLocks }, { ENOLCK, openFileLocks }, { EACCES, takingOnly },
                                    { EAGAIN, takingOnly },    { EAGAIN, every },         { EACCES, every } };
    for (const int error : { EPERM, EACCES, EINVAL, ENOLCK, EAGAIN, ENOSYS, EOPNOTSUPP })
        refusals.push_back ({ error, queryOnly });
    const std::vector<std::optional<LockKind>> others { std::nullopt, LockKind::posixShared, LockKind::posixExclusive,
                                                        LockKind::ofdShared, LockKind::ofdExclusive };
    const auto folder = testsupport::createUniqueTempFolder ("melvane-folder-calls-refused");
    const auto file = folder.getChildFile ("Melvane.settings");
    ASSERT_TRUE (file.replaceWithText ("settings"));
    const auto path = file.getFullPathName().toStdString();
    for (const auto& r : refusals)
        for (const auto& other : others)
        {
            const auto& w = r.which;
            SCOPED_TRACE (std::string (std::strerror (r.error))
                          + (w.classic ? ", every command" : ! w.taking ? ", the query only" : w.query ? ", the query too" : ", the taking only")
                          + ", " + (other ? testsupport::nameOf (*other) : "no other lock"));
            std::optional<testsupport::OtherProgramsLock> held;
            if (other)
            {
                held.emplace (path, *other);
                ASSERT_TRUE (held->held);
            }
            const auto said = testsupport::inChild ([&]() -> std::string
            {
                testsupport::refuseRecordLocks (r.error, w);
                const int reading = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
                const int writing = ::open (path.c_str(), O_RDWR | O_CLOEXEC);
                std::string wrong;
                const int exclusive = FolderCalls::recordLock (writing, F_WRLCK);
                const int shared = FolderCalls::recordLock (reading, F_RDLCK);
                const bool conflictSeen = ! w.query && (r.error == EACCES || r.error == EAGAIN);
                if (! other && (exclusive == EWOULDBLOCK || shared == EWOULDBLOCK))
                    wrong += "a refusal taken for another's lock; ";
                if (other && conflictSeen && exclusive != EWOULDBLOCK)
                    wrong += "a conflict the query sees not told as one: " + std::to_string (exclusive) + "; ";
                if (exclusive == 0 || shared == 0)
                    wrong += "a refused lock said taken; ";
                bool seen = false;
                const int error = FolderCalls::recordLockHeld (reading, seen);
                if (w.classic)
                {
                    if (error == 0 || error == EWOULDBLOCK || seen)
                        wrong += "a refused query said " + std::string (seen ? "held" : std::strerror (error)) + "; ";
                }
                else if (error != 0)
                    wrong += std::string ("the query failed: ") + std::strerror (error) + "; ";
                else if (seen != other.has_value())
                    wrong += seen ? "a lock seen where none is held; " : "another program's lock not seen; ";
                return wrong;
            });
            EXPECT_EQ (said, "");
        }
    folder.deleteRecursively();
}

// Without /proc (a chroot, a minimal container) a file looked at through a
// descriptor that opens nothing is opened by its name, only while the name
// still holds that very file: another program that renames its file over
// the name, removes it (and makes it again), or puts a pipe (its writer
// waiting) or a link there, right after the look or right before the
// opening, makes it "changed: look again", never "cannot be read", and its
// file is never taken for the one looked at (a pipe's writer is never let
// go where it came before the opening). With /proc the file looked at is
// reopened itself, whatever is at the name by then. On ext4, which hands a
// freed inode number on.
TEST (FolderCalls, WithoutProcAFileIsOpenedByNameOnlyWhileItIsTheFileLookedAt)
{
    enum class Act { none, renameOver, remove, makeAgain, pipe, link };
    struct Case
    {
        const char* what;
        Act act;
        bool beforeOpening; // else right after the look
    };
    const Case cases[] = {
        { "nothing", Act::none, false },
        { "another file renamed over it after the look", Act::renameOver, false },
        { "removed after the look", Act::remove, false },
        { "removed and made again after the look", Act::makeAgain, false },
        { "a pipe with a writer waiting put there after the look", Act::pipe, false },
        { "a link to it put there after the look", Act::link, false },
        { "another file renamed over it right before the opening", Act::renameOver, true },
        { "removed and made again right before the opening", Act::makeAgain, true },
    };
    const auto emptyProc = testsupport::createUniqueTempFolder ("melvane-no-proc");
    for (const bool proc : { false, true })
        for (const auto& c : cases)
        {
            if (proc && c.beforeOpening)
                continue; // (opened through /proc: no opening by name)
            SCOPED_TRACE (std::string (proc ? "with /proc: " : "without /proc: ") + c.what);
            const auto folder = testsupport::createUniqueTempFolder ("melvane-folder-calls-reopen");
            const auto file = folder.getChildFile ("Melvane.settings");
            ASSERT_TRUE (file.replaceWithText ("looked at"));
            const auto other = folder.getChildFile ("other");
            ASSERT_TRUE (other.replaceWithText ("another program's"));
            const auto path = file.getFullPathName().toStdString();
            std::unique_ptr<testsupport::WaitingPipeWriter> writer;
            int opens = 0;
            bool acted = false;
            FolderCalls::setProcFolderForTesting (proc ? std::string() : emptyProc.getFullPathName().toStdString());
            FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& seen)
            {
                if (seen.call != FolderCalls::Call::open || seen.name == nullptr
                    || std::string (seen.name) != "Melvane.settings")
                    return;
                ++opens;
                if (acted || ! (c.beforeOpening ? opens == 3 && ! seen.after : opens == 2 && seen.after))
                    return;
                acted = true;
                switch (c.act)
                {
                    case Act::none: break;
                    case Act::renameOver: ::rename (other.getFullPathName().toRawUTF8(), path.c_str()); break;
                    case Act::remove: ::unlink (path.c_str()); break;
                    case Act::makeAgain:
                        ::unlink (path.c_str());
                        file.replaceWithText ("made again");
                        break;
                    case Act::pipe:
                        ::unlink (path.c_str());
                        ::mkfifo (path.c_str(), 0600);
                        writer = std::make_unique<testsupport::WaitingPipeWriter> (file);
                        EXPECT_TRUE (writer->isWaiting());
                        break;
                    case Act::link:
                        ::rename (path.c_str(), other.getFullPathName().toRawUTF8());
                        ::symlink ("other", path.c_str());
                        break;
                }
            });
            const int dir = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int fd = -1;
            struct stat info {};
            const int error = FolderCalls::openRegularForReading (dir, "Melvane.settings", false, fd, info);
            FolderCalls::setObserverForTesting ({});
            FolderCalls::setProcFolderForTesting ({});
            EXPECT_TRUE (c.act == Act::none || acted) << "the other program acted";
            if (proc || c.act == Act::none)
            {
                ASSERT_EQ (error, 0) << std::strerror (error);
                char bytes[32] {};
                EXPECT_EQ (std::string (bytes, (size_t) std::max<ssize_t> (0, ::read (fd, bytes, sizeof (bytes)))),
                           "looked at")
                    << "the very file looked at";
            }
            else
            {
                EXPECT_EQ (error, ESTALE) << "changed: look again, not " << std::strerror (error);
                EXPECT_EQ (fd, -1);
            }
            if (fd >= 0)
                ::close (fd);
            ::close (dir);
            if (writer)
                EXPECT_TRUE (writer->stillWaiting()) << "the pipe's writer never let go";
            writer.reset();
            folder.deleteRecursively();
        }
    emptyProc.deleteRecursively();
}
