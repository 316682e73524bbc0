#pragma once

// Refines a spectral peak by the vertex of the parabola through the peak bin
// and its two neighbours (frequency against linear magnitude). No state, no
// allocation: safe on the audio thread.
class QuadraticPeakInterpolation
{
public:
    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    QuadraticPeakInterpolation() = default;
    virtual ~QuadraticPeakInterpolation() = default;

    // The vertex of the parabola through centre, left and right. For equally
    // spaced x (spacing d): x = x0 + delta * d with
    // delta = (yl - yr) / (2 (yl - 2 y0 + yr)), y = y0 - (yl - yr) delta / 4.
    // Points without a vertex (three collinear points, coincident x) give
    // the centre point itself.
    Point interpolate (Point centre, Point left, Point right) const;
};
