// A piecewise-linear mapping between values and positions 0..1, given by
// (value, position) points in ascending order, with a descriptive text.
// Pure functions of the points; safe on any thread.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vantrel
{
class ScaleDescription
{
public:
    using Point = std::pair<float, float>;   // value, position

    ScaleDescription (std::vector<Point> pointsIn, std::string textIn)
        : points (std::move (pointsIn)), text (std::move (textIn)) {}

    // 0 at or below the first value, 1 at or above the last, otherwise
    // interpolated within the segment that holds the value.
    float valueToPosition (float v) const
    {
        if (points.empty() || ! (v > points.front().first))
            return 0.0f;
        if (v >= points.back().first)
            return 1.0f;
        for (size_t i = 1; i < points.size(); ++i)
        {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            if (v <= b.first)
                return b.first > a.first ? a.second + (v - a.first) / (b.first - a.first) * (b.second - a.second)
                                         : a.second;
        }
        return 1.0f;
    }

    // The position limited to 0..1, interpolated within the segment whose
    // positions hold it; a zero-width segment gives its first value, no
    // segment gives 0.
    float positionToValue (float p) const
    {
        p = std::clamp (p, 0.0f, 1.0f);   // a NaN position is left to fail every segment test
        for (size_t i = 1; i < points.size(); ++i)
        {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            if (p >= a.second && p <= b.second)
                return b.second > a.second ? a.first + (p - a.second) / (b.second - a.second) * (b.first - a.first)
                                           : a.first;
        }
        return 0.0f;
    }

    const std::string& getText() const { return text; }
    const std::vector<Point>& getPoints() const { return points; }

private:
    std::vector<Point> points;
    std::string text;
};
} // namespace vantrel
