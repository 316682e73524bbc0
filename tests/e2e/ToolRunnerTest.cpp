// The runner every end-to-end test starts the host and the tools with: a
// crash must not read as success, a program that hangs must not hang the
// test, and nothing a program started outlives it.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace testsupport;

namespace
{
// Whether the process runs (not a zombie) in the given process group, from
// its line in /proc; a process id taken again later is in another group.
bool runsInGroup (int pid, int group)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return false;
    // State, parent and group follow the command name, which is in parentheses.
    const auto close = line.rfind (')');
    if (close == std::string::npos)
        return false;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (std::sscanf (line.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3)
        return false;
    return state != 'Z' && state != 'X' && pgrp == group;
}

bool waitUntilGone (int pid, int group, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (runsInGroup (pid, group))
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace

TEST (ToolRunner, ReportsExitCodesCrashesAndHangs)
{
    struct Case
    {
        const char* script;
        int timeoutMs;
        int exitCode;
        const char* outputHas;
    };
    const Case cases[] = {
        { "echo fine; exit 0", 60000, 0, "fine" },
        { "exec no-such-program-here", 60000, 127, "" },
        { "echo refused >&2; exit 3", 60000, 3, "refused" },
        { "kill -SEGV $$", 60000, 128 + 11, "killed by signal 11" },
        { "kill -ABRT $$", 60000, 128 + 6, "killed by signal 6" },
        // More output than a pipe holds before the program ends.
        { "head -c 300000 /dev/zero | tr '\\0' x; exit 0", 60000, 0, "xxxx" },
        { "echo started; exec sleep 600", 300, -1, "(timed out)" },
        // A program that leaves a child holding the output is ended with it.
        { "sleep 600 & echo started; wait", 300, -1, "(timed out)" },
    };
    for (const auto& c : cases)
    {
        const auto r = runTool ({ "/bin/sh", "-c", c.script }, c.timeoutMs);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.script << "\n" << r.output;
        EXPECT_TRUE (r.output.contains (c.outputHas)) << c.script << "\n" << r.output;
    }
}

TEST (ToolRunner, LastJsonLineIsParsed)
{
    const auto r = runTool ({ "/bin/sh", "-c", "echo '{\"a\": 1}'; echo '{\"a\": 2}'; echo done" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ ((int) r.json["a"], 2);
}

// A program that returns while something it started still runs in the
// background (as a forked child that never reached its own program does)
// returns at once, and what it left is ended with it.
TEST (ToolRunner, EndsWhatTheProgramLeftBehind)
{
    struct Case
    {
        const char* what;
        const char* script; // prints "<its group> <the background process>" first
        int exitCode;
    };
    const Case cases[] = {
        { "holding the output", "sleep 600 & echo \"$$ $!\"; exit 0", 0 },
        { "its output elsewhere", "sleep 600 >/dev/null 2>&1 & echo \"$$ $!\"; exit 4", 4 },
        { "a grandchild", "(sleep 600 & echo \"$$ $!\") ; exit 0", 0 },
        { "after a crash", "sleep 600 >/dev/null 2>&1 & echo \"$$ $!\"; kill -SEGV $$", 128 + 11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = runTool ({ "/bin/sh", "-c", c.script }, 60000);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
        const auto ids = juce::StringArray::fromTokens (r.output.upToFirstOccurrenceOf ("\n", false, false), false);
        ASSERT_EQ (ids.size(), 2) << r.output;
        const int group = ids[0].getIntValue(), background = ids[1].getIntValue();
        ASSERT_GT (group, 0);
        ASSERT_GT (background, 0);
        EXPECT_TRUE (waitUntilGone (background, group)) << "pid " << background << " still runs";
    }
}
