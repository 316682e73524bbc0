// Conversion between pixels and millimetres for the display that contains a
// point (logical coordinates). Without a display, 300 dpi is assumed.
// Message thread only (display lookup).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace vantrel
{
struct DisplayMetrics
{
    double dpi = 0.0;
    double scale = 1.0;
};

using DisplayMetricsLookup = std::function<std::optional<DisplayMetrics> (juce::Point<int>)>;

// Replaces the display lookup (tests); an empty function restores the
// framework's displays.
void setDisplayMetricsLookup (DisplayMetricsLookup lookup);

double pixelsToMillimetres (double pixels, juce::Point<int> point);
double millimetresToPixels (double millimetres, juce::Point<int> point);
} // namespace vantrel
