// The runner every end-to-end test starts the host and the tools with: a
// crash must not read as success, and a program that hangs must not hang
// the test.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

using namespace testsupport;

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
