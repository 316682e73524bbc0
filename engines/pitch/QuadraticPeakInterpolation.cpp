/*
 * Finds the peak of the parabola through a spectral bin and its two neighbours. interpolate uses a
 * closed form built around the steeper side. When that form divides by zero or gives a non-finite
 * point, it falls back to generalVertex, which accepts uneven spacing and returns the centre when
 * no vertex exists.
 */
#include "engines/pitch/QuadraticPeakInterpolation.h"

#include <cmath>

namespace
{
    bool finite (QuadraticPeakInterpolation::Point p)
    {
        return std::isfinite (p.x) && std::isfinite (p.y);
    }

    // Vertex of the parabola through three points with any spacing, used
    // where the fast form has no defined value (a flat side).
    QuadraticPeakInterpolation::Point generalVertex (QuadraticPeakInterpolation::Point c,
                                                     QuadraticPeakInterpolation::Point l,
                                                     QuadraticPeakInterpolation::Point r)
    {
        const float h1 = c.x - l.x;
        const float h2 = r.x - c.x;
        const float s1 = (c.y - l.y) / h1;
        const float s2 = (r.y - c.y) / h2;
        const float a = (s2 - s1) / (h1 + h2);
        const float slope = (s1 * h2 + s2 * h1) / (h1 + h2);

        // a is the parabola's curvature and slope its slope at c.x, so the vertex lies where slope
        // + 2a (x - c.x) = 0.
        QuadraticPeakInterpolation::Point v { c.x - slope / (2.0f * a), c.y - slope * slope / (4.0f * a) };
        if (a == 0.0f || ! finite (v))
            return c;
        return v;
    }
}

QuadraticPeakInterpolation::Point QuadraticPeakInterpolation::interpolate (Point centre, Point left, Point right) const
{
    const float x0 = centre.x, y0 = centre.y;
    const float dR = right.y - y0;
    const float dL = y0 - left.y;

    float xa, xb, s;
    if (dR > dL)
    {
        xa = left.x;
        xb = right.x;
        s = -1.0f;
    }
    else
    {
        xa = right.x;
        xb = left.x;
        s = 1.0f;
    }

    // Example: centre (10, 1), left (9, 0.5), right (11, 0.75) give dR = -0.25, dL = 0.5, c = 1, r
    // = -0.75 and d = 1/6, so the vertex is at x ≈ 10.167, y ≈ 1.0104.
    const float c = (xa - x0) / (x0 - xb);
    const float r = (dR / dL - c) / (c * c + c);
    const float d = -(r + 1.0f) / (2.0f * r);

    const Point vertex { s * d * (x0 - xb) + x0, (d * d * r + d * (r + 1.0f)) * dL + y0 };
    if (dL != 0.0f && r != 0.0f && finite (vertex))
        return vertex;

    return generalVertex (centre, left, right);
}
