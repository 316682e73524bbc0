// The waits of the child roles: a descendant that left the child's group
// and keeps its report channel open holds nothing up, and a wait for a
// process id that is no child's signals nothing and waits for nothing.
#include "editor/ChildRole.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace childrole = testsupport::childrole;

namespace
{
const char* const roleVariable = "MELVANE_CHILD_ROLE_TEST";

// Whether the descendant still runs: a process that has not ended (a
// zombie has) and leads the session it made (so no other process that has
// taken its id since).
bool descendantRuns (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (stat, line);
    const auto name = line.rfind (')'); // state, parent, group and session follow the name
    if (name == std::string::npos)
        return false;
    std::istringstream fields (line.substr (name + 1));
    char state = 'Z';
    long parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    return fields && state != 'Z' && session == pid;
}
} // namespace

TEST (ChildRole, ADescendantKeepingTheReportChannelOpenHoldsNothingUp)
{
    if (childrole::get (roleVariable) != nullptr)
    {
        // A descendant in a session of its own, out of the group that the
        // parent ends, with the report channel (inherited) open for a while.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);
        char program[] = "/bin/sleep", seconds[] = "120";
        char* argv[] = { program, seconds, nullptr };
        pid_t descendant = -1;
        const int error = posix_spawn (&descendant, program, nullptr, &attributes, argv, environ);
        posix_spawnattr_destroy (&attributes);
        childrole::reportAndExit (error == 0 ? juce::String ((int) descendant) : juce::String ("cannot start"));
    }

    const auto ended = childrole::run (roleVariable, "descendant",
                                       "ChildRole.ADescendantKeepingTheReportChannelOpenHoldsNothingUp");
    const auto descendant = (pid_t) std::atoi (ended.report.c_str());
    EXPECT_EQ (ended.status, 0);
    ASSERT_GT (descendant, 0) << ended.report;
    // The wait ended with the child, while the descendant still runs and
    // holds the channel.
    const bool runs = descendantRuns (descendant);
    EXPECT_TRUE (runs) << "the wait lasted as long as the descendant";
    if (runs)
        kill (descendant, SIGKILL);
}

TEST (ChildRole, AWaitForNoChildEndsNothing)
{
    // 0 and -1 name this program's group and every process it may signal;
    // this program itself is no child of its own.
    for (const pid_t pid : { (pid_t) 0, (pid_t) -1, getpid() })
        EXPECT_EQ (childrole::waitForExit (pid, 1000), -1) << pid;
}
