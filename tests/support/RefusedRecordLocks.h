// A sandbox whose system-call filter refuses record-lock commands with an
// error of its choice, as seccomp filters do (EPERM most often): the
// open-file-description lock commands (fcntl F_OFD_SETLK, F_OFD_SETLKW,
// F_OFD_GETLK) while the classic POSIX ones pass, or the query alone while
// the lock itself passes, or every one of them. A filter stays with its
// process for good: install it in a child process (inChild). Where no
// filter can be installed (a 32-bit program emulated in user mode), the
// folder calls' own test switch refuses the same commands.
#pragma once

#include "model/settings/FolderCalls.h"
#include "support/FilterArch.h"
#include "support/InChildProcess.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testsupport
{
// Which record-lock commands a filter refuses: the open-file-description
// taking and letting go (F_OFD_SETLK, F_OFD_SETLKW), its query
// (F_OFD_GETLK), and the classic POSIX commands (F_GETLK, F_SETLK,
// F_SETLKW, in either offset size).
struct RefusedLockCommands
{
    bool taking = true, query = true, classic = false;
};

// Refuses those commands with error in this process from now on. True when
// a real filter does it.
inline bool refuseRecordLocks (int error, RefusedLockCommands which)
{
    using Stmt = sock_filter;
    const auto argument1 = (unsigned int) (offsetof (seccomp_data, args) + sizeof (__u64)); // (its low half)
    std::vector<unsigned int> commands;
    if (which.taking)
        commands.insert (commands.end(), { F_OFD_SETLK, F_OFD_SETLKW });
    if (which.query)
        commands.push_back (F_OFD_GETLK);
    if (which.classic)
    {
        commands.insert (commands.end(), { 5u, 6u, 7u, (unsigned int) F_GETLK, (unsigned int) F_SETLK, (unsigned int) F_SETLKW });
#ifdef F_GETLK64
        commands.insert (commands.end(), { (unsigned int) F_GETLK64, (unsigned int) F_SETLK64, (unsigned int) F_SETLKW64 });
#endif
    }
    const auto n = (unsigned char) commands.size();
    std::vector<Stmt> program {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned int) offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, filterArch, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned int) offsetof (seccomp_data, nr)),
#ifdef SYS_fcntl64
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl64, 1, 0),
#else
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 1, 0),
#endif
        // Neither: to the allowing return after the commands.
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 0, (unsigned char) (n + 1)),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, argument1),
    };
    // Each command found jumps over the rest and the allowing return.
    for (unsigned char i = 0; i < n; ++i)
        program.push_back (BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, commands[i], (unsigned char) (n - i), 0));
    program.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned int) error & SECCOMP_RET_DATA)));
    const sock_fprog filter { (unsigned short) program.size(), program.data() };
    if (::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0)
        return true;
    vantrel::melvane::FolderCalls::refuseRecordLocksForTesting (error, { which.taking, which.query, which.classic });
    return false;
}

// Refuses the open-file-description lock commands with error (the query
// too, unless queryToo is false).
inline bool refuseOpenFileLocks (int error, bool queryToo = true)
{
    return refuseRecordLocks (error, { true, queryToo, false });
}
} // namespace testsupport
