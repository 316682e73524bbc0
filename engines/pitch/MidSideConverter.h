#pragma once
// MidSideConverter: in-place conversion of a stereo pair to mid (L + R) and
// side (L - R) and back ((M + S) / 2, (M - S) / 2), through one scratch
// vector.
//
// Threads: prepare allocates (engine initialisation only); the conversions
// allocate nothing and are real-time safe. No lock.

#include "engines/base/Vector.h"

#include <cstdint>

class MidSideConverter
{
public:
    // (Re)allocates the scratch to n zeros; throws std::bad_alloc.
    void prepare(int32_t n) { scratch.allocate(n); }

    // a := a + b, b := a - b (old a). Works on the first
    // min(a, b, scratch) samples.
    void toMidSide(Vector<float>& a, Vector<float>& b);
    // a := (a + b) / 2, b := (a - b) / 2 (old a).
    void fromMidSide(Vector<float>& a, Vector<float>& b);

private:
    int32_t convert(Vector<float>& a, Vector<float>& b);

    Vector<float> scratch;
};
