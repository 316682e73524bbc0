/*
 * Converts a stereo pair in place between left/right and sum/difference form: convert saves b in
 * the scratch, copies a into b, then adds and subtracts the saved b. fromMidSide then halves both
 * results over the same length.
 */
#include "engines/pitch/MidSideConverter.h"

#include <algorithm>
#include <cstring>

int32_t MidSideConverter::convert(Vector<float>& a, Vector<float>& b)
{
    const int32_t n = std::min({ a.size(), b.size(), scratch.size() });
    if (n <= 0)
        return 0;
    std::memcpy(scratch.data(), b.data(), sizeof(float) * static_cast<size_t>(n));
    std::memcpy(b.data(), a.data(), sizeof(float) * static_cast<size_t>(n));
    VectorKernels.add(a.data(), scratch.data(), n);
    VectorKernels.sub(b.data(), scratch.data(), n);
    return n;
}

void MidSideConverter::toMidSide(Vector<float>& a, Vector<float>& b)
{
    convert(a, b);
}

void MidSideConverter::fromMidSide(Vector<float>& a, Vector<float>& b)
{
    const int32_t n = convert(a, b);
    if (n <= 0)
        return;
    VectorKernels.mulScalar(a.data(), 0.5f, n);
    VectorKernels.mulScalar(b.data(), 0.5f, n);
}
