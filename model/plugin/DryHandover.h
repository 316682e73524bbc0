// How much of the processed signal the processor's output holds, frame by
// frame, across the host's bypass.
//
// A bypassed chunk puts out the dry signal: the input delayed by the
// reported latency, read from the dry-delay rings. When the bypass ends, the
// engine, which missed the bypassed input, has been reset: it starts again
// from silence, and its analysis windows reach back across the reset, so
// its first output after a reset is not the input processed (exact zeros
// for most of its internal latency, then a swell). Until that output is
// real the processor's output stays the dry signal, aligned as while
// bypassed; then it crosses over to the processed one. When the bypass
// starts the output crosses from the processed signal to the dry one within
// the first bypassed chunk. Neither way is there a step or a gap.
//
// Each crossing is an equal-gain crossfade (the two weights always add up
// to 1): the dry and the processed signal are nearly the same waveform when
// the correction is small, where an equal-power fade would swell by up to
// 3 dB; two unrelated waveforms dip by at most 3 dB halfway. The weight
// follows the smooth step 3x^2 - 2x^3 of a linear position, so it starts and
// ends without a kink.
//
// Threads: prepare on the preparing thread (no audio callback runs then);
// everything else on the audio thread, allocation-free and without a lock.
#pragma once

namespace vantrel::melvane
{
class DryHandover
{
public:
    // What a chunk's output is: the dry signal alone, the processed signal
    // (with the dry/wet mix) alone, or a crossfade with the given weights.
    enum class Mix { dry, processed, crossfade };

    // warmUpFrames: the engine's output frames after a reset that are not
    // yet real; fadeFrames (1 or more): the length of a crossing. Starts
    // fully processed, as a freshly created engine is: what it puts out
    // first stands for the silence before the first input, not for input it
    // missed.
    void prepare (int warmUpFrames, int fadeFrames) noexcept;

    // The engine has just been reset: its next warmUpFrames output frames
    // are not used; the processed signal then fades in.
    void engineReset() noexcept;

    // A chunk of n frames that the engine processed. Fills weights[0..n)
    // with the processed signal's weight (0..1) when the answer is
    // crossfade.
    Mix processedChunk (float* weights, int n) noexcept;

    // A bypassed chunk of n frames (n >= the fade length, so the chunk ends
    // dry). When the answer is not dry the engine has to process the chunk
    // for the fade out.
    Mix bypassedChunk (float* weights, int n) noexcept;

    // The processed signal's weight at the end of the last chunk (0..1).
    float processedWeight() const noexcept { return weightAt (position); }
    // Engine frames still to come before the processed signal fades in.
    int warmUpFramesLeft() const noexcept { return warmUpLeft; }
    int getFadeFrames() const noexcept { return fadeFrames; }
    int getWarmUpFrames() const noexcept { return warmUpFrames; }

private:
    float weightAt (int pos) const noexcept;
    Mix run (float* weights, int n, bool bypassed) noexcept;

    int warmUpFrames = 0;
    int fadeFrames = 1;
    int warmUpLeft = 0;
    int position = 1;   // 0: dry .. fadeFrames: processed
};
} // namespace vantrel::melvane
