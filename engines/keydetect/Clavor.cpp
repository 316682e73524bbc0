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
      chroma (12),
      emphasisedChroma (12)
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
        auto ranked = dictionary.rankKeys (chroma.data(), profileSet);
        if (features.getEmphasisedFrames() >= kMinPhraseFrames)
        {
            features.computeEmphasisedChroma (emphasisedChroma);
            preferByPhraseStarts (ranked, profileSet);
        }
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

// A major key and its relative minor share their scale, so over a whole
// chord loop they often score alike: I-V-vi-IV and i-VI-III-VII are one loop
// in two keys. What tells them apart is where the music puts its tonic
// chord: at the start of its phrases. When the caller marks the phrase
// starts, the leader's relative key takes the lead if
// - it is close: at least kCloseToLeader of the leader's confidence
//   (on chord loops a tonic that was not ranked first stayed above a fifth
//   of the leader's confidence, while the leader of a plain ii-V-I, whose
//   phrases start on ii, was out of reach: its relative scored below 0.15);
// - at least kMinPhraseFrames frames' worth of phrase starts were heard;
// - the phrase starts favour it clearly: their chroma scores it more than
//   kPhraseMargin above the leader (on random progressions the phrase
//   starts that spoke for the wrong key did so by less than 0.1 in most
//   cases, those that spoke for the right one by more), and its tonic
//   sounds more there than the leader's. The bars a host counts need not
//   be the music's: with the phrase starts one bar off, a chord that only
//   shares notes with the other tonic triad (IV holds the minor tonic and
//   third) swapped right answers away; asking for the tonic itself cut
//   that loss by a third on chord loops and removed it on random
//   progressions, and cost nearly nothing where the bars were right.
// The confidences stay where they are (ranked, summing to 1): the relative
// key takes the first place and the keys it passes move down one place.
void Clavor::preferByPhraseStarts (std::array<KeyCandidate, KeyDictionary::kNumKeys>& ranked, int32_t profileSet) const
{
    const DetectedKey top = ranked[0].getKey();
    const DetectedKey relative = top.getMode() == DetectedKey::kMajor
                                     ? DetectedKey ((top.getTonic() + 9) % 12, DetectedKey::kMinor)
                                     : DetectedKey ((top.getTonic() + 3) % 12, DetectedKey::kMajor);
    size_t r = 1;
    while (r < ranked.size() && ranked[r].getKey() != relative)
        ++r;
    if (r >= ranked.size() || ! (ranked[r].getConfidence() >= kCloseToLeader * ranked[0].getConfidence()))
        return;

    const auto indexOf = [] (const DetectedKey& k) { return k.getMode() * 12 + k.getTonic(); };
    const float topScore = dictionary.key (indexOf (top)).score (emphasisedChroma.data(), profileSet);
    const float relativeScore = dictionary.key (indexOf (relative)).score (emphasisedChroma.data(), profileSet);
    if (! (relativeScore > topScore + kPhraseMargin)
        || ! (emphasisedChroma[relative.getTonic()] > emphasisedChroma[top.getTonic()]))
        return;
    for (size_t j = r; j > 0; --j)
        ranked[j] = KeyCandidate (ranked[j - 1].getKey(), ranked[j].getConfidence());
    ranked[0] = KeyCandidate (relative, ranked[0].getConfidence());
}

void Clavor::reset()
{
    features.reset();
    cachedFrames = -1;
}
