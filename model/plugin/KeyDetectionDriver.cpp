#include "model/plugin/KeyDetectionDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::melvane
{
// When learning may end early.
//
// The detector's answer is its ranking of everything heard so far, so it
// follows whatever chord the music started on until the rest of the
// progression has been heard: a loop started on V is V's key for as long as
// V sounds, with a sharpened confidence far above any threshold. Neither the
// confidence nor a second of stability tells a settled key from one chord.
// What does is having heard a whole phrase: chord loops are mostly four bars
// long. On looped material (every rotation of major and natural-minor loops
// and ii-V-I, as block chords, arpeggios and melodies, detuned by up to 40
// cents) the answer after two bars was right for fewer than half of the
// loops started off the tonic; after four bars it was right at least as
// often as after ten seconds. So a run ends early once
// - four bars have been heard (three to eight seconds), and
// - the top key has not changed for the last one and a half bars (1.5 to 4
//   seconds), which spans a chord change at one chord per bar.
// Without the host's tempo the bar is unknown: seven seconds heard and two
// seconds unchanged, which keeps four-bar loops up to about 135 bpm whole.
// Ten seconds of audio remain the limit.
//
// Keys are ranked with the in-scale templates (kProfileSet). With the full
// probe-tone templates every chromatic bin is expected to sound, so a key a
// fifth away or the parallel key, whose scale the music does not use, still
// scores almost as well as the right one; on chord loops and on random
// progressions in a key (other voicings, instruments and tempos) the full
// templates were right about 70 % of the time after ten seconds, the in-scale
// ones about 80 %, with fewer fifth errors and nearly no parallel-key errors.
double KeyDetectionDriver::EarlyStop::minSeconds (double bar) noexcept
{
    if (! (std::isfinite (bar) && bar > 0.0))
        return minSecondsWithoutTempo;
    return std::clamp (minBars * bar, minSecondsLow, minSecondsHigh);
}

double KeyDetectionDriver::EarlyStop::windowSeconds (double bar) noexcept
{
    if (! (std::isfinite (bar) && bar > 0.0))
        return windowSecondsWithoutTempo;
    return std::clamp (windowBars * bar, windowSecondsLow, windowSecondsHigh);
}

// Phrase starts. Songs and loops are built of four-bar phrases that sit on
// the host's bars (bars 1, 5, 9, ...) and mostly open on their tonic chord;
// the detector uses what it hears there to tell a key from its relative
// (Clavor.cpp). The window covers the first chord at one or two chords a
// bar, with a tenth of a bar left out at each end: an analysis frame is a
// third of a second long, so one centred closer to a chord change blends in
// the neighbouring chord.
float KeyDetectionDriver::PhraseStart::emphasis (double bars) noexcept
{
    if (! std::isfinite (bars) || std::fabs (bars) > 1.0e9)
        return 0.0f;
    const double bar = std::floor (bars);
    const double inBar = bars - bar;
    const double phraseBar = bar - barsPerPhrase * std::floor (bar / barsPerPhrase);
    return phraseBar == 0.0 && inBar >= windowStart && inBar < windowEnd ? 1.0f : 0.0f;
}

KeyDetectionDriver::KeyDetectionDriver (DetectorFactory f)
    : factory (f != nullptr ? f : &ClavorIf::createInstance)
{
}

KeyDetectionDriver::~KeyDetectionDriver()
{
    const std::lock_guard<std::mutex> guard (controlLock);
    releaseLocked();
    workBuffers.deallocate();
    result.store (noResult);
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
    uint32_t state = runState.load (std::memory_order_acquire);
    if (((state & 1u) != 0) == shouldBeEnabled)
        return;

    if (shouldBeEnabled)
    {
        if (auto* old = retired.exchange (nullptr))
            ClavorIf::destroyInstance (old);
        createPendingDetectorLocked();
        result.store (noResult);
    }
    // Only the audio thread changes the word meanwhile, and only by ending
    // the run (clearing the enabled bit): retry on that.
    for (;;)
    {
        const uint32_t next = shouldBeEnabled ? (((state >> 1) + 1u) << 1) | 1u : state & ~1u;
        if (runState.compare_exchange_weak (state, next, std::memory_order_acq_rel))
            break;
    }
}

std::optional<KeyDetectionDriver::LearnedKey> KeyDetectionDriver::getResult() const noexcept
{
    const uint64_t r = result.load (std::memory_order_acquire);
    const auto run = (uint32_t) (r >> 32);
    if (r == noResult || ! isCurrentRun (run))
        return std::nullopt;
    const auto code = (int32_t) (uint32_t) (r & 0xffffffffu);
    const float tuning = resultTuning.load (std::memory_order_relaxed);
    if (code < 0)
        return LearnedKey { -1, false, run, tuning };
    return LearnedKey { code / 2, (code % 2) == 0, run, tuning };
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

void KeyDetectionDriver::startRun (uint32_t run) noexcept
{
    activeRun = run;
    framesFed = 0;
    stableFrames = 0;
    previousKey.reset();
}

ClavorIf* KeyDetectionDriver::detectorForRun (uint32_t run) noexcept
{
    ClavorIf* detector = active.load();
    if (detector != nullptr && activeRun != run)
    {
        // An earlier run fed it (cancelled and restarted between two blocks,
        // or restarted after a run ended): give it back. The retired slot is
        // emptied by every start, so it is free; should it not be, the old
        // detector forgets its evidence instead.
        ClavorIf* expected = nullptr;
        if (retired.compare_exchange_strong (expected, detector))
        {
            active.store (nullptr);
            detector = nullptr;
        }
        else
        {
            detector->reset();
            startRun (run);
        }
    }
    if (detector == nullptr)
    {
        detector = pending.exchange (nullptr);
        if (detector == nullptr)
            return nullptr;
        active.exchange (detector);
        startRun (run);
    }
    return detector;
}

bool KeyDetectionDriver::process (const juce::AudioBuffer<float>& block, float barSeconds, double barPosition,
                                  LearnedKey& learned) noexcept
{
    const uint32_t state = runState.load (std::memory_order_acquire);
    if ((state & 1u) == 0)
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

    const uint32_t run = state >> 1;
    ClavorIf* detector = detectorForRun (run);
    if (detector == nullptr)
        return false;

    const int n = block.getNumSamples();
    const int sourceChannels = block.getNumChannels();
    const int channelCount = workBuffers.channelCount;
    if (n <= 0 || sourceChannels <= 0 || channelCount <= 0)
        return false;

    // Feed the block through the work buffers, in pieces when it is longer
    // than they are (or than the detector takes in one call). While the bars
    // are known a piece is at most one analysis hop long, so it completes at
    // most one frame, centred about the detector's lag before the piece's
    // end: that moment decides whether the frame counts as a phrase start.
    const double rate = sampleRate.load();
    const double bar = (double) barSeconds;
    const bool knowsBars = std::isfinite (barPosition) && std::isfinite (bar) && bar > 0.0 && rate > 0.0;
    int piece = std::max (1, std::min (workBuffers.frameCount, (int) detector->getMaxNumFrames()));
    if (knowsBars)
        piece = std::min (piece, std::max (1, (int) std::ceil (rate * ClavorIf::kAnalysisHopSeconds)));
    for (int start = 0; start < n; start += piece)
    {
        const int count = std::min (piece, n - start);
        for (int c = 0; c < channelCount; ++c)
            std::memcpy (workBuffers[c], block.getReadPointer (std::min (c, sourceChannels - 1), start),
                         (size_t) count * sizeof (float));
        const double centre = barPosition + ((start + count) / rate - ClavorIf::kAnalysisLagSeconds) / bar;
        detector->setEmphasis (knowsBars ? PhraseStart::emphasis (centre) : 0.0f);
        detector->process (workBuffers.channels, count);   // a refused call keeps the evidence so far
    }

    const ClavorResultIf ranking = detector->getResult (kProfileSet);
    const auto key = ranking.getTopCandidate().getKey();
    framesFed += n;

    // Frames for which the top key has stayed what it is now.
    const bool unchanged = key.isValid() && previousKey.has_value() && *previousKey == key;
    stableFrames = unchanged ? stableFrames + n : 0;
    previousKey = key;

    const bool settled = (double) framesFed >= EarlyStop::minSeconds (bar) * rate
                         && (double) stableFrames > EarlyStop::windowSeconds (bar) * rate;
    if (! (framesFed > maxFrames || settled))
        return false;

    LearnedKey found;
    found.run = run;
    found.tuning = ranking.getTuningFrequency();
    if (key.isValid())
    {
        found.tonic = key.getTonic();
        found.major = key.getMode() == DetectedKey::kMajor;
    }
    previousKey.reset();

    // Only this run ends: a cancel or a new run from the message thread in
    // the meantime wins, and nothing is reported.
    uint32_t expected = state;
    if (! runState.compare_exchange_strong (expected, state & ~1u, std::memory_order_acq_rel))
        return false;
    resultTuning.store (found.tuning, std::memory_order_relaxed);
    result.store (((uint64_t) run << 32) | (uint32_t) encode (found), std::memory_order_release);
    learned = found;
    return true;
}
} // namespace vantrel::melvane
