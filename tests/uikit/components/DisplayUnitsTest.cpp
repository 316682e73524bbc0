/*
 * Checks that millimetres and pixels convert both ways using the display metrics that an installed
 * lookup reports for a screen point, and using a fixed fallback when the lookup reports none.
 */
#include "uikit/components/DisplayUnits.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace
{
struct LookupGuard
{
    // Installs the lookup for one scope. The destructor installs an empty one, so no case leaves
    // its lookup behind for the next case or test.
    explicit LookupGuard (DisplayMetricsLookup lookup) { setDisplayMetricsLookup (std::move (lookup)); }
    ~LookupGuard() { setDisplayMetricsLookup ({}); }
};
} // namespace

TEST (DisplayUnits, ConvertsWithTheDisplayOrThe300DpiFallback)
{
    struct Case { std::optional<DisplayMetrics> display; double millimetres, pixels; };
    // The expected pixels follow dpi divided by scale: 96/1 and 192/2 both give 96 px for 25.4 mm,
    // 96/1.5 gives 64, and no display gives 300.
    for (const auto& c : { Case { DisplayMetrics { 96.0, 1.0 }, 25.4, 96.0 },
                           Case { DisplayMetrics { 192.0, 2.0 }, 25.4, 96.0 },
                           Case { DisplayMetrics { 96.0, 1.5 }, 25.4, 64.0 },
                           Case { std::nullopt, 25.4, 300.0 } })
    {
        LookupGuard guard ([&c] (juce::Point<int>) { return c.display; });
        EXPECT_NEAR (millimetresToPixels (c.millimetres, { 10, 10 }), c.pixels, 1e-9);
        EXPECT_NEAR (pixelsToMillimetres (c.pixels, { 10, 10 }), c.millimetres, 1e-9);
    }
}

TEST (DisplayUnits, LookupReceivesThePoint)
{
    juce::Point<int> seen;
    LookupGuard guard ([&seen] (juce::Point<int> p) { seen = p; return std::optional<DisplayMetrics>(); });
    pixelsToMillimetres (1.0, { 123, 45 });
    EXPECT_EQ (seen, juce::Point<int> (123, 45));
}
