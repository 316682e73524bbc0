/*
 * Accumulates pitch spectra from a mono sample stream for key detection. feed cuts blocks into
 * pieces of at most maxFrames. Each piece is resampled to the extraction rate and queued, and full
 * frames are read from the queue one hop apart. Silent or non-finite frames are skipped; each
 * remaining frame's pitch spectrum is added to a raw sum, a per-frame normalised sum and, while
 * emphasis is positive, an emphasised sum. The chroma methods estimate tuning from the raw sum and
 * fold the normalised or emphasised sum into a unit-magnitude chroma.
 */
#include "engines/keydetect/KeyFeatureExtraction.h"

#include "engines/base/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
Vector<float> binFrequenciesOf (const PitchExtraction& e)
{
    // Sized to the extraction's bin count before copying into it.
    Vector<float> f (e.getNumBins());
    e.copyBinFrequencies (f);
    return f;
}

float checkedRate (float rate)
{
    // A NaN fails both tests and is rejected too.
    if (! (std::isfinite (rate) && rate > 0.0f))
        throw std::invalid_argument ("fInputSampleRate");
    return rate;
}
} // namespace

KeyFeatureExtraction::KeyFeatureExtraction (float sampleRate, int32_t maxFramesIn)
    : maxFrames (maxFramesIn > 0 ? maxFramesIn : 1),
      binFrequencies (PitchExtraction::kNumBins),
      framePitch (PitchExtraction::kNumBins),
      rawAccumulator (PitchExtraction::kNumBins),
      normalisedAccumulator (PitchExtraction::kNumBins),
      emphasisedAccumulator (PitchExtraction::kNumBins),
      frame (PitchExtraction::kFrameSize),
      silenceThreshold (std::ldexp (1.0f, -15)),
      resampler (checkedRate (sampleRate), PitchExtraction::kSampleRate, maxFrames),
      resampled (resampler.maxOutputFrames()),
      tuning (PitchExtraction::lowestFrequency(), PitchExtraction::kBinsPerSemitone, PitchExtraction::kNumBins),
      chromaFolder (binFrequenciesOf (extraction), 440.0f)
{
    vtlInitCpuDispatch (-1);
    extraction.copyBinFrequencies (binFrequencies);
    // 2048 leading zeros: the first frame is centred on the first sample.
    fifo.init (1, PitchExtraction::kFrameSize, PitchExtraction::kFrameSize / 2, true);
}

void KeyFeatureExtraction::feed (const Vector<float>& block)
{
    const float* p = block.data();
    int32_t left = block.size();
    while (left > 0)
    {
        // With maxFrames 256, a 1000-sample block goes in as 256, 256, 256 and 232 samples, never
        // more than the resampler was sized for.
        const int32_t n = left < maxFrames ? left : maxFrames;
        feedPiece (p, n);
        p += n;
        left -= n;
    }
}

void KeyFeatureExtraction::feedPiece (const float* samples, int32_t count)
{
    const Vector<float>::Section piece (count, const_cast<float*> (samples));
    const int32_t n = resampler.process (piece, resampled);
    // Nothing to queue when the resampler produced no output for this piece.
    if (n <= 0)
        return;

    float* channel = resampled.data();
    fifo.write (&channel, n);

    const int32_t size = PitchExtraction::kFrameSize;
    float* framePtr = frame.data();
    // Reads a full frame while one is available; advancing by hop rather than the frame size lets
    // consecutive frames overlap.
    while (fifo.peek (&framePtr, size))
    {
        fifo.advance (hop);

        float level = 0.0f;
        VectorKernels.rms (framePtr, &level, size);
        // Silent frames carry no evidence; a non-finite level means the
        // frame holds NaN or infinite samples, which must not reach the
        // accumulators.
        if (! std::isfinite (level) || silenceThreshold > level)
            continue;

        extraction.process (frame, framePitch);

        double magnitude = 0.0;
        float plain = 0.0f;
        for (float v : framePitch)
        {
            plain += v;
            magnitude += std::fabs (static_cast<double> (v));
        }
        // Non-finite sums mean a NaN or infinity in the spectrum, which would poison every later
        // sum.
        if (! std::isfinite (plain) || ! std::isfinite (magnitude))
            continue;

        // The raw sum keeps loudness and feeds the tuning estimate; the normalised sum gives each
        // frame magnitude 1, so loud frames do not outweigh quiet ones.
        VectorKernels.add (rawAccumulator.data(), framePitch.data(), framePitch.size());
        if (plain != 0.0f)
        {
            VectorKernels.mulScalar (framePitch.data(), static_cast<float> (1.0 / magnitude), framePitch.size());
            VectorKernels.add (normalisedAccumulator.data(), framePitch.data(), framePitch.size());
            if (emphasis > 0.0f)
            {
                VectorKernels.mulScalar (framePitch.data(), emphasis, framePitch.size());
                VectorKernels.add (emphasisedAccumulator.data(), framePitch.data(), framePitch.size());
                // emphasisedFrames adds each frame's weight, so three frames at 0.5 add up to 1.5.
                emphasisedFrames += emphasis;
            }
        }
        // Counts every frame that reached the accumulators, including those whose spectrum summed
        // to zero.
        ++analysedFrames;
    }
    fifo.commit();
}

namespace
{
void scaleToUnitMagnitude (Vector<float>& chroma)
{
    float plain = 0.0f;
    double magnitude = 0.0;
    for (int32_t i = 0; i < chroma.size(); ++i)
    {
        plain += chroma[i];
        magnitude += std::fabs (static_cast<double> (chroma[i]));
    }
    // A chroma summing to zero is left unscaled.
    if (plain != 0.0f && magnitude > 0.0)
        VectorKernels.mulScalar (chroma.data(), static_cast<float> (1.0 / magnitude), chroma.size());
}
} // namespace

float KeyFeatureExtraction::computeChroma (Vector<float>& chroma)
{
    // Tuning is estimated afresh from the raw sum on each call, and the folder is retuned before
    // folding.
    const float tuningFrequency = tuning.estimate (rawAccumulator);
    chromaFolder.setTuning (tuningFrequency);
    chromaFolder.process (normalisedAccumulator);
    chromaFolder.getOutput (chroma);
    scaleToUnitMagnitude (chroma);
    return tuningFrequency;
}

void KeyFeatureExtraction::computeEmphasisedChroma (Vector<float>& chroma)
{
    chromaFolder.setTuning (tuning.estimate (rawAccumulator));
    chromaFolder.process (emphasisedAccumulator);
    chromaFolder.getOutput (chroma);
    scaleToUnitMagnitude (chroma);
}

void KeyFeatureExtraction::setEmphasis (float weight)
{
    // NaN or infinite weights become 0, others are clamped to [0, 1]; a weight of 0 stops the
    // emphasised accumulation.
    emphasis = std::isfinite (weight) ? std::clamp (weight, 0.0f, 1.0f) : 0.0f;
}

void KeyFeatureExtraction::reset()
{
    // Only the sums, counters and emphasis are cleared; the queue and resampler keep whatever
    // samples they already hold.
    VectorKernels.zeroFloats (normalisedAccumulator.data(), normalisedAccumulator.size());
    VectorKernels.zeroFloats (emphasisedAccumulator.data(), emphasisedAccumulator.size());
    emphasis = 0.0f;
    emphasisedFrames = 0.0;
    VectorKernels.zeroFloats (rawAccumulator.data(), rawAccumulator.size());
    VectorKernels.zeroFloats (framePitch.data(), framePitch.size());
    analysedFrames = 0;
}
