// A VST3 host that runs the plug-in's run-loop handler from a runner thread
// of its own as well as from its main thread, with two instances, and
// releases everything on the main thread after it has stopped the runner
// (tests/support/Vst3RunLoopHost.cpp): the host quits within its limit, and
// the plug-in calls no run loop whose host has gone. The editor's view ends
// each way such hosts end it: removed (the frame cleared first), or only its
// window hidden and the view released still attached, the first instance's
// or the second's. A host that keeps to one thread with one instance quits
// as well. Each run is on a display with no window manager (the test's own
// Xvfb); a host that hangs is ended with its whole process group.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// A passing run takes seconds; a hanging one is ended at this limit.
constexpr int quitLimitMs = 120000;

struct RunLoopCase
{
    const char* label;
    const char* hostCase;
    juce::StringArray steps;   // in order, before "unloaded" and "done"
};

void PrintTo (const RunLoopCase& c, std::ostream* os) { *os << c.label; }

class Vst3RunLoopHost : public ::testing::TestWithParam<RunLoopCase>
{
};

TEST_P (Vst3RunLoopHost, QuitsWithinItsLimit)
{
    const auto result = runTool ({ MELVANE_VST3_RUN_LOOP_HOST_PATH, vst3ModulePath(), GetParam().hostCase }, quitLimitMs);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (result.output.contains ("X Error")) << result.output;

    auto steps = GetParam().steps;
    steps.addArray (juce::StringArray { "unloaded", "done" });
    auto lines = juce::StringArray::fromLines (result.output);
    lines.trim();
    int at = 0;
    for (const auto& step : steps)
    {
        while (at < lines.size() && lines[at] != step)
            ++at;
        EXPECT_LT (at, lines.size()) << "missing in order: " << step << "\n" << result.output;
    }
}

const RunLoopCase cases[] = {
    { "OneThreadOneInstance", "plain", { "shown", "removed", "released" } },
    { "TwoThreadsViewRemoved", "removed",
      { "two instances", "shown", "removed", "runner stopped", "restore reached the host", "released 2", "released 1" } },
    { "TwoThreadsViewHidden", "hidden",
      { "two instances", "shown", "hidden", "runner stopped", "released 2", "released 1" } },
    { "TwoThreadsSecondViewHidden", "hidden-second",
      { "two instances", "shown", "hidden", "runner stopped", "released 2", "released 1" } },
};

INSTANTIATE_TEST_SUITE_P (Cases, Vst3RunLoopHost, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace
