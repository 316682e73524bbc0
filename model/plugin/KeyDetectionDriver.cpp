#include "model/plugin/KeyDetectionDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::melvane
{
KeyDetectionDriver::KeyDetectionDriver (DetectorFactory f)
    : factory (f != nullptr ? f : &ClavorIf::createInstance)
{
}

KeyDetectionDriver::~KeyDetectionDriver()
{
    const std::lock_guard<std::mutex> guard (controlLock);
    releaseLocked();
    workBuffers.deallocate();
    result.store (-1);
}

void KeyDetectionDriver::prepare (double rate, int channelCount, int blockSize, float maxSeconds)
{
    const std::lock_guard<std::mutex> guard (controlLock);
    sampleRate.store (rate > 0.0 && std::isfinite (rate) ? rate : 0.0);
    channels.store (std::max (0, channelCount));
    releaseLocked();
    createPendingDetectorLocked();

    const float seconds = std::max (0.01f, std::isfinite (maxSeconds) ? maxSeconds : 0.01f);
    const float frames = std::round (seconds * (float) sampleRate.load());
    maxFrames = (int) std::min (frames, 2.0e9f);

    workBuffers.deallocate();
    if (channels.load() > 0)
        workBuffers.allocate (channels.load(), std::max (1, blockSize));
}

void KeyDetectionDriver::createPendingDetector()
{
    const std::lock_guard<std::mutex> guard (controlLock);
    createPendingDetectorLocked();
}

void KeyDetectionDriver::createPendingDetectorLocked()
{
    const double rate = sampleRate.load();
    const int channelCount = channels.load();
    if (pending.load() != nullptr || rate == 0.0 || channelCount == 0)
        return;

    ClavorIf* detector = nullptr;
    if (factory (detector, (float) (int64_t) rate, channelCount) != 0)
        detector = nullptr;   // a failed build leaves the handle alone; it was null

    // Only this (locked) path fills the slot, so it is still empty; the
    // exchange keeps that true even if it were not.
    if (auto* old = pending.exchange (detector))
        ClavorIf::destroyInstance (old);
}

void KeyDetectionDriver::setEnabled (bool shouldBeEnabled)
{
    const std::lock_guard<std::mutex> guard (controlLock);
    if (enabled.load() == shouldBeEnabled)
        return;

    if (shouldBeEnabled)
    {
        if (auto* old = retired.exchange (nullptr))
            ClavorIf::destroyInstance (old);
        createPendingDetectorLocked();
        result.store (-1);
    }
    enabled.store (shouldBeEnabled, std::memory_order_release);
}

std::optional<KeyDetectionDriver::LearnedKey> KeyDetectionDriver::getResult() const noexcept
{
    const int r = result.load();
    if (r == -1)
        return std::nullopt;
    if (r == -2)
        return LearnedKey {};
    return LearnedKey { r / 2, (r % 2) == 0 };
}

void KeyDetectionDriver::release()
{
    const std::lock_guard<std::mutex> guard (controlLock);
    releaseLocked();
}

void KeyDetectionDriver::releaseLocked()
{
    for (auto* slot : { &active, &pending, &retired })
        if (auto* old = slot->exchange (nullptr))
            ClavorIf::destroyInstance (old);
    previousKey.reset();
}

bool KeyDetectionDriver::process (const juce::AudioBuffer<float>& block, float stableSeconds,
                                  LearnedKey& learned) noexcept
{
    if (! enabled.load (std::memory_order_acquire))
    {
        // Give the detector back, but only into an empty retired slot: a
        // full one would be overwritten and leak. It is handed back later.
        if (auto* d = active.load())
        {
            ClavorIf* expected = nullptr;
            if (retired.compare_exchange_strong (expected, d))
                active.store (nullptr);
        }
        return false;
    }

    ClavorIf* detector = active.load();
    if (detector == nullptr)
    {
        detector = pending.exchange (nullptr);
        if (detector == nullptr)
            return false;
        active.exchange (detector);
        framesFed = 0;
        stableFrames = 0;
    }

    const int n = block.getNumSamples();
    const int sourceChannels = block.getNumChannels();
    const int channelCount = workBuffers.channelCount;
    if (n <= 0 || sourceChannels <= 0 || channelCount <= 0)
        return false;

    // Feed the block through the work buffers, in pieces when it is longer
    // than they are (or than the detector takes in one call).
    const int piece = std::max (1, std::min (workBuffers.frameCount, (int) detector->getMaxNumFrames()));
    for (int start = 0; start < n; start += piece)
    {
        const int count = std::min (piece, n - start);
        for (int c = 0; c < channelCount; ++c)
            std::memcpy (workBuffers[c], block.getReadPointer (std::min (c, sourceChannels - 1), start),
                         (size_t) count * sizeof (float));
        detector->process (workBuffers.channels, count);   // a refused call keeps the evidence so far
    }

    const auto top = detector->getResult (1).getTopCandidate();
    const auto key = top.getKey();
    framesFed += n;

    const bool stable = previousKey.has_value() && *previousKey == key && top.getConfidence() > 0.75f;
    stableFrames = stable ? stableFrames + n : 0;
    previousKey = key;

    const double stableLimit = (double) stableSeconds * sampleRate.load();
    if (! (framesFed > maxFrames || (double) stableFrames > std::floor (stableLimit)))
        return false;

    LearnedKey found;
    if (key.isValid())
        found = LearnedKey { key.getTonic(), key.getMode() == DetectedKey::kMajor };
    previousKey.reset();

    // The run ends only when it is still enabled: a cancel from the message
    // thread in the meantime wins, and nothing is reported.
    bool expected = true;
    if (! enabled.compare_exchange_strong (expected, false, std::memory_order_acq_rel))
        return false;
    result.store (encode (found));
    learned = found;
    return true;
}
} // namespace vantrel::melvane
