/*
 * Implements the engine behind MelvaneIf. The factory picks the frame size from the sample rate
 * and checks the call size, and initialise allocates every buffer. process moves input through an
 * input FIFO, a sliding analysis window, PeakAnalysis, PeakSynthesis and an output FIFO. The
 * latency bookkeeping (producedFrames, latencyBalance, headToDrop, received and delivered counts)
 * is reset together with the FIFOs and decides when output starts and how a drain ends. The
 * setters check their range and map user values onto analysis parameters; pitch-class edits only
 * mark the region table for rebuilding at the next process call.
 */
#include "engines/pitch/Melvane.h"

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- factory

int32_t Melvane::frameSizeFor(float sampleRate)
{
    // 44.1 and 48 kHz get 4096, 96 kHz gets 8192, and any rate from 256 kHz up gets 32768.
    if (sampleRate < 32000.0f)
        return 2048;
    if (sampleRate < 64000.0f)
        return 4096;
    if (sampleRate < 128000.0f)
        return 8192;
    if (sampleRate < 256000.0f)
        return 16384;
    return 32768;
}

// With N = 4096 the limit is 16384 - 512 = 15872 frames per call.
int32_t Melvane::maxFramesPerCallFor(int32_t frameSize)
{
    // The output FIFO holds 4N frames; at most one call's frames plus one
    // hop wait in it.
    return 4 * frameSize - frameSize / 8;
}

int32_t MelvaneIf::createInstance(MelvaneIf** instance, int32_t maxFramesPerCall, float sampleRate,
                                  int32_t channels)
{
    if (instance == nullptr)
        return kInvalidArgument;
    *instance = nullptr;
    const int32_t N = Melvane::frameSizeFor(sampleRate);
    // The negated test also rejects a NaN sample rate.
    if (!(sampleRate >= Melvane::kMinSampleRate && sampleRate <= Melvane::kMaxSampleRate) || channels <= 0)
        return kInvalidArgument;
    if (maxFramesPerCall < 1 || maxFramesPerCall > Melvane::maxFramesPerCallFor(N))
        return kInvalidArgument;

    // Fields in declaration order: hop = N/8, maximum smoothing 300 (the setSmoothing ceiling),
    // candidate range up to kMaximumFundamental, transient vote length 30, vibrato threshold 50,
    // rate 5.9, depth 98, track span 23.
    const MelvaneSettings settings { sampleRate,  channels, N,     N / 8, maxFramesPerCall,
                                     300.0f,      Melvane::kMaximumFundamental,
                                     30,          50.0f,    5.9f,  98.0f,  23.0f };
    Melvane* engine = nullptr;
    try
    {
        engine = new Melvane(settings);
    }
    catch (const std::bad_alloc&)
    {
        return kOutOfMemory;
    }
    *instance = engine;
    try
    {
        return engine->initialise();
    }
    catch (const std::bad_alloc&)
    {
        delete engine;
        *instance = nullptr;
        return kOutOfMemory;
    }
}

int32_t MelvaneIf::destroyInstance(MelvaneIf** instance)
{
    if (instance == nullptr || *instance == nullptr)
        return kInvalidArgument;
    // Deleting through Melvane* runs Melvane's destructor and its class-specific operator delete.
    delete static_cast<Melvane*>(*instance);
    *instance = nullptr;
    return kNoError;
}

void* Melvane::operator new(std::size_t size)
{
    // Every engine object is allocated by vtlMalloc and released by vtlDelete in the matching
    // operator delete below.
    return vtlMalloc(static_cast<int32_t>(size), 16);
}

void Melvane::operator delete(void* p) noexcept
{
    vtlDelete(p);
}

// ---------------------------------------------------------------- lifecycle

Melvane::Melvane(const MelvaneSettings& s)
    : sampleRate(s.sampleRate), frameSize(s.frameSize), hopSize(s.hopSize), channels(s.channels),
      vibratoRate(s.vibratoRate), vibratoDepth(s.vibratoDepth), vibratoThreshold(s.vibratoThreshold),
      maxSmoothingTime(s.maxSmoothingTime), transientVoteLength(s.transientVoteLength),
      candidateRangeTop(s.candidateRangeTop), trackSpanTime(s.trackSpanTime), framesPerCall(s.maxFramesPerCall)
{
    vtlInitCpuDispatch(-1);
}

Melvane::~Melvane() = default;

int32_t Melvane::initialise()
{
    // Only mono and stereo are processed, stereo as mid and side; the factory has already rejected
    // counts below 1.
    if (channels > 2)
        return kInvalidArgument;
    const int32_t N = frameSize;
    const int32_t hop = hopSize;

    midSide.prepare(N);
    blockVectors.allocate(channels);
    hopVectors.allocate(channels);
    hopOutViews.allocate(channels);
    blockChannels.allocate(channels);
    inputChannels.allocate(channels);
    for (int32_t c = 0; c < channels; ++c)
    {
        blockVectors[c].allocate(N);
        hopVectors[c].allocate(hop);
        blockChannels[c] = blockVectors[c].data();
    }
    // The window starts with N - hop frames of silence, so the first hop written completes the
    // first full window.
    windowFifo.init(channels, N, silentWindowLead(), true);

    PeakAnalysisSettings as;
    as.sampleRate = sampleRate;
    as.frameSize = N;
    as.hopSize = hop;
    as.channels = channels;
    as.regions = nullptr;
    as.regionCount = 0;
    as.candidateRangeTop = candidateRangeTop;
    as.transientVoteLength = transientVoteLength;
    as.maxSmoothingTime = maxSmoothingTime;
    as.vibratoRate = vibratoRate;
    as.vibratoDepth = vibratoDepth;
    as.vibratoThreshold = vibratoThreshold;
    as.trackSpanTime = trackSpanTime;
    analysis.init(as);

    PeakSynthesisSettings ss;
    ss.sampleRate = sampleRate;
    ss.frameSize = N;
    ss.hopSize = hop;
    ss.channels = channels;
    ss.maxSmoothingTime = maxSmoothingTime;
    synthesis.init(ss);

    const int32_t maxPeaks = analysis.getMaxPeaks();
    const int32_t ch = channels;
    // One frame more than the analysis history; each frame is set up for N samples, maxPeaks peaks
    // and the channel count.
    framePool.init(analysis.getHistoryLength() + 1,
                   [N, maxPeaks, ch](AnalysisFrame& f) { f.init(N, maxPeaks, ch); });

    // With the factory's settings (5.9, 98, 30 and a 3000 Hz range top) every one of these
    // conditions holds, so the analysis gets exactly these values.
    if (vibratoRate <= 5.9f)
        analysis.setVibratoRate(5.9f);
    if (vibratoDepth >= 98.0f)
        analysis.setVibratoDepth(98.0f);
    if (transientVoteLength >= 30)
        analysis.setTransientVoteLength(30);
    analysis.setMinimumFundamental(20.0f);
    if (candidateRangeTop >= kMaximumFundamental)
        analysis.setMaximumFundamental(kMaximumFundamental);
    analysis.setMaximumHarmonic(40);
    analysis.setHarmonicToleranceCents(25.0f);

    // Defaults: no correction, 440 Hz references, sensitivity 0.25, transients 1, 46 ms smoothing,
    // envelope preservation off. These setters write into the analysis, so they follow
    // analysis.init.
    setCorrectionAmount(0.0f);
    resetLatencyBookkeeping();
    inputReference = 440.0f;
    outputReference = 440.0f;
    setSensitivity(0.25f);
    setTransients(1.0f);
    setSmoothing(46.0f);
    setEnvelopePreservation(false);

    // Makes the first process call build the region table.
    regionsDirty = true;
    offsets.allocate(1, 12);
    active.allocate(1, 12);
    // All 12 pitch classes start active.
    for (int32_t p = 0; p < 12; ++p)
        active[0][p] = true;

    hopIn.allocate(channels, hop);
    hopOut.allocate(channels, hop);
    silenceHop.allocate(channels, hop);
    // The input FIFO starts with N/2 frames of silence; both FIFOs hold 4N frames, the basis of
    // maxFramesPerCallFor.
    inputFifo.init(channels, 4 * N, N / 2, true);
    outputFifo.init(channels, 4 * N, 0, true);

    // 12 regions per octave, zeroed before the first build.
    regions.allocate(1, 12 * octaves);
    std::memset(static_cast<void*>(regions[0]), 0, sizeof(PitchRegion) * static_cast<size_t>(12 * octaves));
    initialised = true;
    return kNoError;
}

void Melvane::resetLatencyBookkeeping()
{
    // L comes from the synthesis and the analysis, so this runs only after both are initialised.
    // With N = 4096 and hop 512 the head dropped below is 2048 - 512 = 1536 frames.
    const int32_t L = getInternalLatency();
    primed = false;
    // The hops synthesised from the window's silent lead count for nothing:
    // the output starts as it would without them.
    producedFrames = -synthesis.getLatency() - silentWindowLead();
    // While not primed, process adds each call's input frames to this; priming replaces it with
    // the synthesis latency, and getLatency subtracts it.
    latencyBalance = -L;
    receivedFrames = 0;
    deliveredFrames = 0;
    // The output stream runs N/2 - hop frames behind the delay the engine
    // reports (the input FIFO starts with N/2 frames of silence, and the
    // first synthesised hop starts one hop into its frame): drop them once.
    headToDrop = frameSize / 2 - hopSize;
}

int32_t Melvane::reset()
{
    // Before initialise there is nothing to rewind; success is returned.
    if (!initialised)
        return kNoError;
    const int32_t N = frameSize;
    const int32_t maxPeaks = analysis.getMaxPeaks();
    const int32_t ch = channels;
    // The pool keeps its frame count and every frame is set up again as in initialise.
    framePool.init(framePool.getCount(), [N, maxPeaks, ch](AnalysisFrame& f) { f.init(N, maxPeaks, ch); });
    synthesis.reset();
    analysis.reset();
    // Same geometry: the FIFOs keep their storage and are only rewound.
    windowFifo.reset(false);
    // The window gets its silent lead back, so after reset the engine starts as it did after
    // creation.
    windowFifo.init(channels, N, silentWindowLead(), true);
    outputFifo.reset(false);
    inputFifo.reset(false);
    inputFifo.init(channels, 4 * N, N / 2, true);
    outputFifo.init(channels, 4 * N, 0, true);
    // Last, so it reads the latencies of the freshly reset synthesis and analysis.
    resetLatencyBookkeeping();
    return kNoError;
}

// ---------------------------------------------------------------- processing

void Melvane::updateRegions()
{
    // process calls this every time; work happens only after a pitch-class edit.
    if (!regionsDirty)
        return;
    const PitchRegionBuild build = buildPitchRegions(offsets[0], active[0], inputReference, outputReference, octaves,
                                                     vibratoThreshold, regions[0], regions.frameCount);
    // The global ratio is applied even when the table cannot be installed, and the flag is cleared
    // either way, so a rejected build waits for the next edit.
    analysis.setGlobalShiftRatio(build.globalRatio);
    if (build.installable)
        analysis.setPitchRegions(regions[0], build.count);
    regionsDirty = false;
}

void Melvane::processHopBlock(int32_t& k)
{
    const int32_t N = frameSize;
    const int32_t hop = hopSize;
    k = 0;
    // One hop enters per call; with the N - hop silent lead a hop normally completes one window.
    windowFifo.write(hopIn.channels, hop);
    while (windowFifo.peek(blockChannels.data(), N))
    {
        // Converted in place in the block buffers, so the analysis sees mid and side.
        if (channels == 2)
            midSide.toMidSide(blockVectors[0], blockVectors[1]);
        AnalysisFrame* frame = framePool.acquire();
        // delayed is whatever frame the analysis hands back; it is null when the pool had no free
        // frame or the analysis returns none.
        AnalysisFrame* delayed = frame != nullptr ? analysis.analyze(frame, blockVectors.data()) : nullptr;
        AnalysisFrame* released = synthesis.synthesize(delayed, hopVectors.data());
        // Frames the synthesis is done with go back to the pool for later acquire calls.
        if (released != nullptr)
            framePool.release(released);
        // Output is copied only for a frame the analysis returned and only while hopOut has room;
        // k counts the frames written.
        if (delayed != nullptr && k + hop <= hopOut.frameCount)
        {
            for (int32_t c = 0; c < channels; ++c)
                std::memcpy(hopOut[c] + k, hopVectors[c].data(), sizeof(float) * static_cast<size_t>(hop));
            if (channels == 2)
            {
                // Views over the copied hop, so mid/side decoding happens inside hopOut itself.
                hopOutViews[0].wrap(hop, hopOut[0] + k);
                hopOutViews[1].wrap(hop, hopOut[1] + k);
                midSide.fromMidSide(hopOutViews[0], hopOutViews[1]);
            }
            k += hop;
        }
        // Slides the window by one hop; commit after the loop finalises the reads.
        windowFifo.advance(hop);
    }
    windowFifo.commit();
}

void Melvane::deliverSilence(float* const* output) const
{
    for (int32_t c = 0; c < channels; ++c)
        VectorKernels.zeroFloats(output[c], framesPerCall);
}

void Melvane::runHops()
{
    const int32_t hop = hopSize;
    // Only whole hops are taken; a remainder waits in the input FIFO for the next call.
    while (inputFifo.readIfAvailable(hopIn.channels, hop))
    {
        int32_t k = 0;
        processHopBlock(k);
        // Only the start-up needs the count; stopping there keeps it from
        // overflowing in a long session.
        if (!primed)
            producedFrames += k;
        // A hop that produced no output still yields a hop of silence, so the output advances one
        // hop per input hop.
        if (k == 0)
        {
            for (int32_t c = 0; c < channels; ++c)
                VectorKernels.zeroFloats(hopOut[c], hop);
            k = hop;
        }
        // A caller that passes more input than it takes output would
        // overflow the FIFO: the oldest output gives way.
        const int32_t excess = outputFifo.available() + k - outputFifo.getCapacity();
        // For example, capacity 16384, 16000 frames available and a 512-frame hop give an excess
        // of 128 frames, dropped from the oldest end.
        if (excess > 0)
            outputFifo.advance(std::min(excess, outputFifo.available()));
        outputFifo.write(hopOut.channels, k);
        outputFifo.commit();
        // The start-up head is dropped as soon as the output holds it, possibly spread over
        // several hops.
        if (headToDrop > 0)
        {
            const int32_t drop = std::min(headToDrop, outputFifo.available());
            outputFifo.advance(drop);
            headToDrop -= drop;
        }
    }
    inputFifo.commit();
}

int32_t Melvane::process(const float* const* input, int32_t frames, float* const* output)
{
    if (!initialised)
        return 0;
    const int32_t hop = hopSize;
    // Frames to deliver: framesPerCall normally, at most one hop while draining.
    int32_t n = framesPerCall;
    // Pitch-class edits made since the last call apply before this call's hops.
    updateRegions();

    if (input != nullptr)
    {
        // A non-positive count or a missing channel pointer turns this into a call without new
        // input; hops still run and output is still delivered.
        bool usable = frames > 0;
        for (int32_t c = 0; c < channels && usable; ++c)
            usable = input[c] != nullptr;
        if (!usable)
            frames = 0;
        if (frames > 0)
        {
            for (int32_t c = 0; c < channels; ++c)
                inputChannels[c] = const_cast<float*>(input[c]);
            // inputChannels holds non-const copies of the caller's pointers for the FIFO write.
            inputFifo.write(inputChannels.data(), frames);
            receivedFrames += frames;
        }
        runHops();
    }
    else
    {
        // Drain: deliver at most one hop per call until every frame received
        // has come out behind its latency, feeding hops of silence as needed.
        frames = 0;
        // Every received frame plus the internal latency, minus what has already been delivered.
        const int64_t owed = receivedFrames + getInternalLatency() - deliveredFrames;
        // For example, framesPerCall 256, hop 512 and owed 100 give n = 100; owed at or below 0
        // gives 0, and the call outputs only silence.
        n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>({ n, hop, owed })));
        runHops();
        // A hop of silence is fed only when the output FIFO cannot yet cover n.
        if (n > 0 && outputFifo.available() < n)
        {
            inputFifo.write(silenceHop.channels, hop);
            runHops();
        }
    }

    if (!primed)
    {
        // Priming ends once the counted output reaches one call's worth and the head is fully
        // dropped.
        if (producedFrames >= framesPerCall && headToDrop == 0)
        {
            primed = true;
            latencyBalance = synthesis.getLatency();
        }
        else
        {
            // Drain calls add 0 here, since frames was set to 0.
            latencyBalance += frames;
        }
    }

    // With null output pointers nothing is written and 0 is returned.
    if (output == nullptr)
        return 0;
    for (int32_t c = 0; c < channels; ++c)
        if (output[c] == nullptr)
            return 0;
    // A full block or nothing: if fewer than n frames are ready, the caller gets framesPerCall
    // zeros and 0.
    if (n > 0 && outputFifo.readIfAvailable(const_cast<float**>(output), n))
    {
        deliveredFrames += n;
        return n;
    }
    deliverSilence(output);
    return 0;
}

int32_t Melvane::flush(float* const* output)
{
    // A drain call: each flush delivers at most one hop until the owed frames are out.
    return process(nullptr, 0, output);
}

int32_t Melvane::setBlockSize(int32_t frames)
{
    // Same limit as the factory; the latency is returned because it depends on framesPerCall.
    if (frames < 1 || frames > maxFramesPerCallFor(frameSize))
        return kInvalidArgument;
    framesPerCall = frames;
    return getLatency();
}

int32_t Melvane::getLatency()
{
    const int32_t a = inputFifo.available();
    const int32_t b = outputFifo.available();
    // Rounded up to a whole hop and kept non-negative; for example, a sum of 1000 frames with hop
    // 512 gives ceil(1.95) * 512 = 1024.
    const float x = static_cast<float>(synthesis.getLatency() + framesPerCall - latencyBalance - b - a)
                    / static_cast<float>(hopSize);
    const int32_t latency = static_cast<int32_t>(std::ceil(x) * static_cast<float>(hopSize));
    return std::max(latency, 0);
}

int32_t Melvane::getInternalLatency()
{
    return synthesis.getLatency() + analysis.getLatency();
}

// ---------------------------------------------------------------- pitch classes

int32_t Melvane::setPitchClassOffset(int32_t pitchClass, float semitones)
{
    // The initialised test guards the offset table, which exists only after initialise.
    if (pitchClass < 0 || pitchClass > 11 || !initialised)
        return kInvalidArgument;
    if (!(semitones >= -kMaxOffsetSemitones && semitones <= kMaxOffsetSemitones))
        return kInvalidArgument;
    // Only a changed value marks the regions dirty, so repeating a setting causes no rebuild.
    if (offsets[0][pitchClass] != semitones)
    {
        offsets[0][pitchClass] = semitones;
        regionsDirty = true;
    }
    return kNoError;
}

float Melvane::getPitchClassOffset(int32_t pitchClass)
{
    if (pitchClass < 0 || pitchClass > 11 || !initialised)
        return 0.0f;
    return offsets[0][pitchClass];
}

int32_t Melvane::setPitchClassActive(int32_t pitchClass, bool on)
{
    if (pitchClass < 0 || pitchClass > 11 || !initialised)
        return kInvalidArgument;
    if (active[0][pitchClass] != on)
    {
        active[0][pitchClass] = on;
        regionsDirty = true;
    }
    return kNoError;
}

bool Melvane::isPitchClassActive(int32_t pitchClass)
{
    if (pitchClass < 0 || pitchClass > 11 || !initialised)
        return false;
    return active[0][pitchClass];
}

// ---------------------------------------------------------------- settings

int32_t Melvane::setInputReferenceFrequency(float hz)
{
    // Exclusive bounds; a NaN fails the test too.
    if (!(hz > 340.0f && hz < 540.0f))
        return kInvalidArgument;
    inputReference = hz;
    return kNoError;
}

float Melvane::getInputReferenceFrequency()
{
    return inputReference;
}

int32_t Melvane::setOutputReferenceFrequency(float hz)
{
    if (!(hz > 340.0f && hz < 540.0f))
        return kInvalidArgument;
    outputReference = hz;
    return kNoError;
}

float Melvane::getOutputReferenceFrequency()
{
    return outputReference;
}

int32_t Melvane::setSensitivity(float x)
{
    if (!(x >= 0.0f && x <= 1.0f))
        return kInvalidArgument;
    // At the default x = 0.25 the salience threshold is -10, the track tolerance 10 - 40 + 80 = 50
    // cents and the gap time 27 - 84 + 80 = 23. Above x = 0.5 both stay at their 0.5 values, 40
    // and 20.
    analysis.setSalienceThreshold(-40.0f * x);
    const float a = std::min(x, 0.5f);
    analysis.setTrackToleranceCents(160.0f * a * a - 160.0f * a + 80.0f);
    analysis.setTrackGapTime(432.0f * a * a - 336.0f * a + 80.0f);
    const float b = std::min(x, 0.25f);
    // Every harmonic the candidate search can see follows its note's ratio:
    // left to the regions alone, the upper harmonics of a corrected note
    // would each be pulled to its own nearest semitone and turn inharmonic.
    analysis.setHarmonicFrequencyLimit(
        std::max(224000.0f * b * b - 108000.0f * b + 16000.0f, HarmonicMatching::kMaximumHarmonicFrequency));
    sensitivity = x;
    return kNoError;
}

float Melvane::getSensitivity()
{
    return sensitivity;
}

int32_t Melvane::setTransientMode(bool mode)
{
    transientMode = mode;
    const float t = transients;
    // At t = 1 the hold is 20 - 50 + 40 = 10 in transient mode and 50 - 6.67 - 13.33 = 30
    // otherwise.
    const float hold = transientMode ? 20.0f * t * t - 50.0f * t + 40.0f : -6.6667f * t - 13.3333f * t * t + 50.0f;
    analysis.setTransientHoldTime(hold);
    return kNoError;
}

int32_t Melvane::setTransients(float x)
{
    if (!(x >= 0.0f && x <= 1.5f))
        return kInvalidArgument;
    transients = x;
    // Recomputes the hold time for the new amount under the current mode.
    setTransientMode(transientMode);
    const float x2 = x * x;
    const float x3 = x2 * x;
    const float x4 = x2 * x2;
    // At x = 1 the threshold is -0.2951 + 1.6617 - 1.5166 - 0.15 = -0.3 and the level about 0 dB,
    // so the gain is about 1. At x = 0 they are -0.15 and -9 dB, a gain of about 0.355.
    analysis.setTransientThreshold(-0.2951f * x4 + 1.6617f * x2 - 1.5166f * x - 0.15f);
    const float levelDb = 28.9581f * x4 - 71.0663f * x3 + 46.115f * x2 + 4.9933f * x - 9.0f;
    analysis.setTransientGain(std::pow(10.0f, levelDb / 20.0f));
    return kNoError;
}

float Melvane::getTransients()
{
    return transients;
}

int32_t Melvane::setSmoothing(float ms)
{
    if (!(ms >= 0.0f && ms <= 300.0f))
        return kInvalidArgument;
    analysis.setSmoothingTime(ms);
    smoothing = ms;
    return kNoError;
}

float Melvane::getSmoothing()
{
    return smoothing;
}

int32_t Melvane::setCorrectionAmount(float x)
{
    if (!(x >= 0.0f && x <= 1.0f))
        return kInvalidArgument;
    analysis.setCorrectionAmount(x);
    return kNoError;
}

float Melvane::getCorrectionAmount()
{
    return analysis.getCorrectionAmount();
}

int32_t Melvane::setEnvelopeCutoffFrequency(float hz)
{
    if (!(hz > 80.0f && hz < 6000.0f))
        return kInvalidArgument;
    analysis.setEnvelopeCutoffFrequency(hz);
    return kNoError;
}

float Melvane::getEnvelopeCutoffFrequency()
{
    return analysis.getEnvelopeCutoffFrequency();
}

int32_t Melvane::setEnvelopeShiftFactor(float f)
{
    if (!(f >= 0.5f && f <= 2.0f))
        return kInvalidArgument;
    analysis.setEnvelopeShiftFactor(f);
    return kNoError;
}

float Melvane::getEnvelopeShiftFactor()
{
    return analysis.getEnvelopeShiftFactor();
}

void Melvane::setEnvelopePreservation(bool on)
{
    analysis.setEnvelopePreservation(on);
}

bool Melvane::getEnvelopePreservation()
{
    return analysis.getEnvelopePreservation();
}

void Melvane::getChroma(float* out)
{
    if (out == nullptr)
        return;
    // Before initialise the chroma is all zeros.
    if (!initialised)
    {
        std::fill(out, out + 12, 0.0f);
        return;
    }
    // out must hold 12 floats; the section lets the analysis write straight into it, measured
    // against the input reference.
    Vector<float>::Section view(12, out);
    analysis.getChroma(view, inputReference);
}
