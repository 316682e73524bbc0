#pragma once
// Clavor: the key detector behind ClavorIf (see ClavorIf.h for the contract,
// threads and real-time behaviour).

#include "engines/base/Vector.h"
#include "engines/keydetect/ClavorIf.h"
#include "engines/keydetect/Downmix.h"
#include "engines/keydetect/KeyDictionary.h"
#include "engines/keydetect/KeyFeatureExtraction.h"

#include <cstddef>

class Clavor final : public ClavorIf
{
public:
    static constexpr int32_t kMaxFrames = 16384;
    static constexpr int32_t kMaxChannels = 64;

    // When the phrase starts decide between a key and its relative (see
    // preferByPhraseStarts in Clavor.cpp).
    static constexpr float kCloseToLeader = 0.2f;
    static constexpr float kPhraseMargin = 0.1f;
    static constexpr double kMinPhraseFrames = 4.0;

    // Throws std::invalid_argument ("iNumberOfChannels", "fInputSampleRate")
    // or std::bad_alloc.
    Clavor (float sampleRate, int32_t channels);
    ~Clavor() override = default;

    int32_t getMaxNumFrames() const override { return maxFrames; }
    int32_t process (const float* const* channels, int32_t frames) override;
    ClavorResultIf getResult (int32_t profileSet) override;
    void reset() override;
    void setEmphasis (float weight) override { features.setEmphasis (weight); }

    const KeyFeatureExtraction& getFeatures() const { return features; }

    // Engine memory comes from vtlMalloc.
    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

private:
    void preferByPhraseStarts (std::array<KeyCandidate, KeyDictionary::kNumKeys>& ranked, int32_t profileSet) const;

    int32_t maxFrames = kMaxFrames;
    Downmix downmix;
    Vector<float> mono;
    KeyFeatureExtraction features;
    KeyDictionary dictionary;
    Vector<float> chroma;
    Vector<float> emphasisedChroma;

    // The last result, kept until a new frame is analysed, the evidence is
    // reset or another template set is asked for: a caller that asks after
    // every small block gets it without the ranking being done again.
    ClavorResultIf cachedResult;
    int64_t cachedFrames = -1;
    int32_t cachedProfileSet = -1;
};
