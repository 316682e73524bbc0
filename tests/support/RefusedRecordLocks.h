// A sandbox whose system-call filter refuses the open-file-description
// lock commands (fcntl F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK) with an
// error of its choice, as seccomp filters do (EPERM most often), while the
// classic POSIX record-lock commands pass. A filter stays with its process
// for good: install it in a child process (inChild). Where no filter can
// be installed (a 32-bit program emulated in user mode), the folder calls'
// own test switch refuses the same commands.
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
// Refuses the commands with error in this process from now on (the query
// too, unless queryToo is false). True when a real filter does it.
inline bool refuseOpenFileLocks (int error, bool queryToo = true)
{
    using Stmt = sock_filter;
    const auto argument1 = (unsigned int) (offsetof (seccomp_data, args) + sizeof (__u64)); // (its low half)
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
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 0, 5),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, argument1),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 2, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLKW, 1, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, F_OFD_GETLK, queryToo ? 0 : 1, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned int) error & SECCOMP_RET_DATA)),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter { (unsigned short) program.size(), program.data() };
    if (::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0)
        return true;
    vantrel::melvane::FolderCalls::refuseOpenFileLocksForTesting (error, queryToo);
    return false;
}

} // namespace testsupport
