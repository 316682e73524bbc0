/*
 * Holds a circular array of frame pointers, where position is the slot written last, or -1 when
 * none has been. push advances position with wrap-around and stores the frame there. get (k)
 * counts k pushes back from the newest, and at reads a raw slot.
 */
#include "engines/pitch/FrameRing.h"

#include "engines/base/VtlAlloc.h"

FrameRing::~FrameRing()
{
    deallocate();
}

void FrameRing::allocate (int32_t newLength)
{
    deallocate();
    if (newLength > 0)
    {
        frames = static_cast<AnalysisFrame**> (vtlMalloc ((int32_t) sizeof (AnalysisFrame*) * newLength, 8));
        length = newLength;
    }
    allocated = true;
    clear();
}

void FrameRing::deallocate()
{
    vtlDelete (frames);
    frames = nullptr;
    allocated = false;
    length = 0;
    position = -1;
}

void FrameRing::clear()
{
    for (int32_t i = 0; i < length; ++i)
        frames[i] = nullptr;
    position = -1;
}

int32_t FrameRing::push (AnalysisFrame* frame)
{
    if (length <= 0)
        return -1;
    // Starting from -1, the first push lands in slot 0.
    position = (position + 1) % length;
    frames[position] = frame;
    return position;
}

int32_t FrameRing::positionOf (int32_t k) const
{
    if (length <= 0 || position < 0 || k < 0 || k >= length)
        return -1;
    // For example, with length 4, position 1 and k = 3, p is -2, which wraps to 2.
    const int32_t p = position - k;
    return p < 0 ? p + length : p;
}

AnalysisFrame* FrameRing::get (int32_t k) const
{
    const int32_t p = positionOf (k);
    return p < 0 ? nullptr : frames[p];
}

AnalysisFrame* FrameRing::at (int32_t p) const
{
    return (p < 0 || p >= length) ? nullptr : frames[p];
}
