/*
 * Converts between pixels and millimetres with the dpi and scale of the display at a point. These
 * come from a replaceable lookup or else the desktop's displays, with a fixed dpi as the fallback.
 */
#include "uikit/components/DisplayUnits.h"

namespace vantrel
{
namespace
{
constexpr double fallbackDpi = 300.0;

DisplayMetricsLookup& lookupOverride()
{
    static DisplayMetricsLookup lookup;
    return lookup;
}

std::optional<DisplayMetrics> findDisplay (juce::Point<int> point)
{
    if (lookupOverride())
        return lookupOverride() (point);
    // A display without a positive dpi and scale counts as none.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (point))
        if (display->dpi > 0.0 && display->scale > 0.0)
            return DisplayMetrics { display->dpi, display->scale };
    return std::nullopt;
}
} // namespace

void setDisplayMetricsLookup (DisplayMetricsLookup lookup)
{
    lookupOverride() = std::move (lookup);
}

double pixelsToMillimetres (double pixels, juce::Point<int> point)
{
    // Scale turns logical pixels into physical ones: 96 pixels at scale 2 and 192 dpi give 96 × 2
    // / 192 inches, which is 25.4 mm.
    if (const auto d = findDisplay (point); d && d->dpi > 0.0)
        return pixels * 25.4 * d->scale / d->dpi;
    return pixels * 25.4 / fallbackDpi;
}

double millimetresToPixels (double millimetres, juce::Point<int> point)
{
    if (const auto d = findDisplay (point); d && d->dpi > 0.0 && d->scale > 0.0)
        return d->dpi * millimetres / (d->scale * 25.4);
    return fallbackDpi * millimetres / 25.4;
}
} // namespace vantrel
