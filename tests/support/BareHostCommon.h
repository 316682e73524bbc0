// What the test hosts built on no framework (BareEditorHost,
// Vst3RunLoopHost, SymbolClashHost: one source file each) have in common:
// how they tell their steps and end on a failure, how they wait, and how
// they load a module. Plain C++ and the dynamic linker only: nothing here is
// exported from a host's program or defines a name a plug-in's code uses.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace barehost
{
using Clock = std::chrono::steady_clock;

// How long a host waits for one step before it gives up.
constexpr int stepLimitMs = 30000;

// "failed: <why>" on standard output, and the host ends with <code> at once
// (no destructors: the plug-in's state is not to be relied on).
[[noreturn]] inline void fail (int code, const std::string& why)
{
    std::printf ("failed: %s\n", why.c_str());
    std::fflush (stdout);
    std::_Exit (code);
}

// A step told on standard output, at once.
inline void say (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

// Calls between() until done() holds: true once it does, false when
// <limitMs> pass first.
template <typename Done, typename Between>
bool waitUntil (Done&& done, int limitMs, Between&& between)
{
    const auto limit = Clock::now() + std::chrono::milliseconds (limitMs);
    while (! done())
    {
        if (Clock::now() > limit)
            return false;
        between();
    }
    return true;
}

// A module loaded with a plain dlopen (RTLD_NOW | RTLD_LOCAL), as most hosts
// load one; exit code 3 when it cannot be.
inline void* loadModule (const std::string& path)
{
    void* module = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        fail (3, std::string ("cannot load the module: ") + dlerror());
    return module;
}
} // namespace barehost
