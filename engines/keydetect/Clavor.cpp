#include "engines/keydetect/Clavor.h"

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"

#include <array>
#include <cmath>
#include <new>
#include <stdexcept>

namespace
{
int32_t checkedChannels (int32_t channels)
{
    if (channels < 1 || channels > Clavor::kMaxChannels)
        throw std::invalid_argument ("iNumberOfChannels");
    return channels;
}

float checkedRate (float rate)
{
    if (! (std::isfinite (rate) && rate >= ClavorIf::kMinSampleRate && rate <= ClavorIf::kMaxSampleRate))
        throw std::invalid_argument ("fInputSampleRate");
    return rate;
}
} // namespace

int32_t ClavorIf::createInstance (ClavorIf*& handle, float sampleRate, int32_t channels)
{
    vtlInitCpuDispatch (-1);
    try
    {
        handle = new Clavor (sampleRate, channels);
        return kOk;
    }
    catch (const std::invalid_argument&)
    {
        return kInvalidArgument;
    }
    catch (const std::bad_alloc&)
    {
        return kOutOfMemory;
    }
}

void ClavorIf::destroyInstance (ClavorIf*& handle)
{
    delete handle;
    handle = nullptr;
}

void* Clavor::operator new (std::size_t size)
{
    return vtlMalloc (static_cast<int32_t> (size), 8);
}

void Clavor::operator delete (void* p) noexcept
{
    vtlDelete (p);
}

Clavor::Clavor (float sampleRate, int32_t channels)
    : downmix (checkedChannels (channels)),
      mono (kMaxFrames),
      features (checkedRate (sampleRate), kMaxFrames),
      chroma (12)
{
    vtlInitCpuDispatch (-1);
}

int32_t Clavor::process (const float* const* channels, int32_t frames)
{
    if (frames < 0)
        return kInvalidArgument;
    if (frames == 0)
        return kOk;
    if (channels == nullptr)
        return kInvalidArgument;
    const int32_t count = downmix.getChannels();
    for (int32_t c = 0; c < count; ++c)
        if (channels[c] == nullptr)
            return kInvalidArgument;

    std::array<const float*, kMaxChannels> piece {};
    for (int32_t offset = 0; offset < frames; offset += maxFrames)
    {
        const int32_t n = frames - offset < maxFrames ? frames - offset : maxFrames;
        for (int32_t c = 0; c < count; ++c)
            piece[static_cast<size_t> (c)] = channels[c] + offset;
        downmix.process (piece.data(), n, mono.data());
        // A NaN or infinite sample carries no pitch: it becomes silence
        // instead of spreading through the converter into the analysis.
        float* m = mono.data();
        for (int32_t i = 0; i < n; ++i)
            if (! std::isfinite (m[i]))
                m[i] = 0.0f;
        features.feed (mono.section (0, n));
    }
    return kOk;
}

ClavorResultIf Clavor::getResult (int32_t profileSet)
{
    profileSet = profileSet == 0 ? 0 : 1;
    if (features.getAnalysedFrames() == cachedFrames && profileSet == cachedProfileSet)
        return cachedResult;

    ClavorResult result;
    result.tuningFrequency = features.computeChroma (chroma);

    float total = 0.0f;
    for (float v : chroma)
        total += v;
    if (features.getAnalysedFrames() > 0 && total != 0.0f)
    {
        const auto ranked = dictionary.rankKeys (chroma.data(), profileSet);
        if (ranked[0].getConfidence() > 0.0f)
        {
            result.candidates = ranked;
            result.numCandidates = ClavorResult::kMaxCandidates;
        }
    }
    cachedResult = ClavorResultIf (result);
    cachedFrames = features.getAnalysedFrames();
    cachedProfileSet = profileSet;
    return cachedResult;
}

void Clavor::reset()
{
    features.reset();
    cachedFrames = -1;
}
