// The processor's audio path: preparation, release, the audio callbacks and
// the key-learning hand-over.
//
// Threads: prepareToPlay and releaseResources run on the host's preparing
// thread (holding the callback lock when the host renders offline);
// processBlock and processBlockBypassed on the audio thread. On the audio
// thread nothing waits for another thread and nothing is allocated or
// posted: bindings are read through their lock-free copies, the chroma
// snapshot is written under a try-lock (a busy reader makes the block skip
// one update), the mapping is read and published as one atomic word. Changed
// per-block copies, mapping changes, map-point values the host is to record
// and a learned key reach the message thread through preallocated lock-free
// hand-overs (model/realtime) that the message thread drains on its own
// timer; the newest state wins. The engine's reset after a bypass rewinds
// its buffers in place. Input samples that are not finite count as silence
// for the engine and the dry path alike.
//
// Bypass: a bypassed chunk is the dry signal from the dry-delay rings,
// delayed by the reported latency like a processed one. The first bypassed
// chunk still runs the engine to cross from the processed signal to the dry
// one; a bypassed chunk the engine does not process asks for the engine's
// reset, which the next processBlock performs. A reset engine's first
// output stands for the input it missed (silence, then a swell): the output
// stays dry until the engine's output is real again, then crosses over
// (DryHandover). The latency never changes. A bypassed host block that
// completes no chunk changes nothing: its input reaches the engine with the
// next processed chunk.
#include "model/plugin/MelvanePlugin.h"

#include "model/plugin/AudioThreadValues.h"
#include "engines/pitch/Melvane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

using namespace vantrel;
using namespace vantrel::melvane;

namespace
{
constexpr int chunkSize = 1024;
constexpr int defaultSliceSize = 16384;
constexpr float silenceThreshold = 3.16e-5f;
constexpr float keyLearningSeconds = 10.0f;
// The length of a crossing between the dry and the processed signal; never
// longer than a chunk, so that the first bypassed chunk ends dry.
constexpr double handoverFadeSeconds = 0.010;

const juce::String dryWetId ("DryWet");

// Replaces every input sample that is not a finite number with 0, so that
// neither the engine nor the dry path ever sees one. Reads the bits, so the
// test holds whatever floating-point optimisations the build allows.
void silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof bits);
            if ((bits & 0x7f800000u) == 0x7f800000u)
                samples[i] = 0.0f;
        }
    }
}

bool isSilent (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return true;
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    return ! (peak >= silenceThreshold);
}
} // namespace

//==============================================================================
// Message thread: shows the key a learning run found (handed over by the
// audio thread through learnedKeys).
void MelvanePlugin::deliverLearnedKey()
{
    LearnedKeyResult key;
    if (! learnedKeys.take (key))
        return;
    // A run the user cancelled, discarded or started again in the meantime
    // is not shown.
    if (pluginState.keyDetectionState.getValue() != 1 || ! keyDetectionDriver.isCurrentRun (key.run))
        return;
    pluginState.keyDetectionResultRoot.setValue (key.root, 0);
    pluginState.keyDetectionResultScale.setValue (key.scale, 0);
    pluginState.keyDetectionState.setValue (2, 0);
}

//==============================================================================
void MelvanePlugin::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    std::optional<juce::ScopedLock> offlineLock;
    if (isNonRealtime())
        offlineLock.emplace (getCallbackLock());

    const int inputChannels = getTotalNumInputChannels();
    const int outputChannels = getTotalNumOutputChannels();

    if (prepared.load())
    {
        if (newSampleRate == sampleRate && maximumExpectedSamplesPerBlock == blockSize
            && inputChannels == preparedInputChannels && outputChannels == preparedOutputChannels)
            return;
        releaseResources();
    }

    sampleRate = newSampleRate;
    blockSize = maximumExpectedSamplesPerBlock;

    // The engine is always called with whole chunks, whatever the host's
    // block size, so it is built for exactly that many frames per call.
    MelvaneIf* created = nullptr;
    const float rate = std::isfinite (newSampleRate) ? (float) newSampleRate : 0.0f;
    const int result = MelvaneIf::createInstance (&created, chunkSize, rate, inputChannels);
    if (result != MelvaneIf::kNoError && created != nullptr)
        MelvaneIf::destroyInstance (&created);   // built but refused (channel count)
    sampleRateUnsupported = (result == MelvaneIf::kInvalidArgument);
    pluginState.sampleRateWarningState.setValueAsync (sampleRateUnsupported, 0);
    if (result != MelvaneIf::kNoError || created == nullptr)
    {
        setLatencySamples (0);   // unprepared: nothing is delayed
        return;   // refused or out of memory: stay unprepared and silent
    }

    try
    {
        const int slice = std::max (defaultSliceSize, std::min (maximumExpectedSamplesPerBlock, 1 << 20));
        inputFifo.init (std::max (1, inputChannels), std::max (16384, slice), 0, true);
        outputFifo.init (std::max (1, outputChannels), std::max (17408, slice + 2 * chunkSize), chunkSize, true);
        sliceSize = slice;

        if (inputChunk.getNumChannels() != std::max (1, inputChannels) || inputChunk.getNumSamples() != chunkSize)
            inputChunk.setSize (std::max (1, inputChannels), chunkSize);
        if (outputChunk.getNumChannels() != std::max (1, outputChannels) || outputChunk.getNumSamples() != chunkSize)
            outputChunk.setSize (std::max (1, outputChannels), chunkSize);

        const int internalLatency = created->getInternalLatency();
        if (getLatencySamples() != internalLatency + chunkSize)
            setLatencySamples (internalLatency + chunkSize);

        keyDetectionDriver.prepare (newSampleRate, inputChannels, maximumExpectedSamplesPerBlock, keyLearningSeconds);

        // After a reset the engine's output is real once its analysis window
        // (centred on the frame it puts out) holds only input it was given:
        // half a frame past its internal latency.
        const auto* melvane = dynamic_cast<const Melvane*> (created);
        const int warmUp = internalLatency + (melvane != nullptr ? melvane->getFrameSize() / 2 : 0);
        const int fade = (int) std::lround (std::clamp (newSampleRate * handoverFadeSeconds, 1.0, (double) chunkSize));
        dryHandover.prepare (warmUp, fade);

        const int rings = std::max (inputChannels, outputChannels);
        dryDelayRings.ensureStorageAllocated (rings);
        for (int c = 0; c < rings; ++c)
        {
            auto* ring = DryDelayRing::create (internalLatency + 4096);
            ring->setDelay (internalLatency);
            dryDelayRings.add (ring);
        }
    }
    catch (...)
    {
        for (auto* ring : dryDelayRings)
            DryDelayRing::destroy (ring);
        dryDelayRings.clear();
        inputFifo.deallocate();
        outputFifo.deallocate();
        keyDetectionDriver.release();
        MelvaneIf::destroyInstance (&created);
        setLatencySamples (0);
        // Out of memory for a buffer or a dry-delay ring: an exception would
        // end in the host, so the processor stays unprepared and silent
        // instead, like when the engine itself cannot be had.
        return;
    }

    engine = created;
    chromaEngine = dynamic_cast<Melvane*> (created);
    majorScaleIndex = scaleList.indexOfName ("major");
    minorScaleIndex = scaleList.indexOfName ("minor");
    preparedInputChannels = inputChannels;
    preparedOutputChannels = outputChannels;
    engineResetRequested = false;

    sendEngineParameters (engine, false);
    prepared.store (true, std::memory_order_release);
}

void MelvanePlugin::releaseResources()
{
    std::optional<juce::ScopedLock> offlineLock;
    if (isNonRealtime())
        offlineLock.emplace (getCallbackLock());

    if (! prepared.exchange (false, std::memory_order_acq_rel))
        return;

    // Unprepared first: an audio callback that still comes in now outputs
    // silence and never reaches what is destroyed below.
    freeEngineResources();
    inputFifo.deallocate();
    outputFifo.deallocate();
    keyDetectionDriver.release();
}

//==============================================================================
void MelvanePlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    if (! prepared.load (std::memory_order_acquire))
    {
        buffer.clear();
        return;
    }
    if (engineResetRequested)
    {
        engine->reset();
        dryHandover.engineReset();
    }
    engineResetRequested = false;
    if (sampleRateUnsupported)
    {
        buffer.clear();
        return;
    }

    silenceNonFiniteSamples (buffer);
    const bool silent = isSilent (buffer);

    AudioThreadValues copies (pluginState.inputScale, pluginState.inputScaleRoot,
                             pluginState.outputScale, pluginState.transpose);
    sendEngineParameters (engine, true);

    // The block's working mapping, with the map-point parameters applied,
    // except while held MIDI notes drive the mapping: a mapping derived from
    // them holds from the block that derives it until the notes change again
    // (the blocks whose events change the held set derive nothing, and must
    // not fall back to the map points' targets for one block).
    const auto blockStartMapping = mappingManager.getMapping();
    auto working = blockStartMapping;
    const bool midiDrivesMapping = pluginState.midiInputIsActive.getValueWithoutLock() && midiScaleInput.isHolding();
    for (int i = 0; i < mapPointParameters.size() && ! midiDrivesMapping; ++i)
    {
        const int t = mapPointParameters.getUnchecked (i)->getTarget();
        if (t >= 0 && t <= 11)
            working.setTarget (i, t);
    }

    MidiScaleInput::BlockValues values;
    values.inputScale = copies.inputScale.value;
    values.inputScaleRoot = copies.inputScaleRoot.value;
    values.outputScale = copies.outputScale.value;
    values.transpose = copies.transpose.value;
    midiScaleInput.processBlock (pluginState, midi, working, values, mapPointParameters);
    copies.outputScale.value = values.outputScale;

    if (! silent)
    {
        KeyDetectionDriver::LearnedKey learned;
        const LearningTime time = learningTime();
        if (keyDetectionDriver.process (buffer, time.barSeconds, time.barPosition, learned))
        {
            const int scale = learned.tonic >= 0 && learned.major ? majorScaleIndex : minorScaleIndex;
            learnedKeys.publish ({ learned.tonic, scale, learned.run });
            learnedKeyDelivery.request();
        }
    }

    applyMappingToEngine (working);
    runChunks (buffer, silent, false);

    // Published only when nobody changed the mapping on the message thread
    // during the block: such an edit wins over the block's copy.
    if (working != blockStartMapping)
        mappingManager.setMappingFromAudioThreadIfUnchanged (blockStartMapping, working);
}

void MelvanePlugin::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    if (! prepared.load (std::memory_order_acquire))
    {
        buffer.clear();
        return;
    }

    // The keys struck and let go of while bypassed (and an all-notes-off,
    // all-sound-off or transport stop) still reach the held notes, as in a
    // processed block, so that when the bypass ends they are the keys held
    // then: the first processed block whose events change nothing moves the
    // mapping to them or puts the mapping from before back. The mapping
    // itself stays as it is while bypassed. The events pass on unchanged,
    // as from a processed block. With the MIDI input off a processed block
    // ignores them, and so does a bypassed one.
    if (pluginState.midiInputIsActive.getValueWithoutLock())
        midiScaleInput.processMidi (midi);

    // The engine is reset once a bypassed chunk has gone past it (runChunks).
    silenceNonFiniteSamples (buffer);
    runChunks (buffer, true, true);
}

MelvanePlugin::LearningTime MelvanePlugin::learningTime() const
{
    LearningTime time;
    auto* head = getPlayHead();
    if (head == nullptr)
        return time;   // unknown
    double quartersPerBar = 4.0, bpm = 0.0;
    bool tempoKnown = false;
    const auto position = head->getPosition();
    if (position)
    {
        if (const auto signature = position->getTimeSignature())
            if (signature->numerator > 0 && signature->denominator > 0)
                quartersPerBar = 4.0 * signature->numerator / signature->denominator;
        if (const auto tempo = position->getBpm())
            if (std::isfinite (*tempo) && *tempo > 0.0)
            {
                bpm = *tempo;
                tempoKnown = true;
            }
    }
    // A host that gives no tempo gives no bar length either.
    if (! tempoKnown)
        return time;
    const double barSeconds = quartersPerBar * 60.0 / bpm;
    if (! (std::isfinite (barSeconds) && barSeconds > 0.0 && barSeconds < 1.0e6))
        return time;   // no usable bar
    time.barSeconds = (float) barSeconds;

    // Where the block starts in bars, only while the transport runs. Bars
    // are counted with the current meter from the song's start (the formats
    // hosts use report no bar number); the way into the bar comes from the
    // last bar start the host reports, so a bar that does not begin where
    // that count expects it still begins where the host says.
    if (position && position->getIsPlaying())
        if (const auto ppq = position->getPpqPosition(); ppq && std::isfinite (*ppq))
        {
            double bars = *ppq / quartersPerBar;
            if (const auto barStart = position->getPpqPositionOfLastBarStart();
                barStart && std::isfinite (*barStart) && *barStart <= *ppq && *ppq - *barStart < 2.0 * quartersPerBar)
                bars = std::round (*barStart / quartersPerBar) + (*ppq - *barStart) / quartersPerBar;
            time.barPosition = bars;
        }
    return time;
}

void MelvanePlugin::runChunks (juce::AudioBuffer<float>& buffer, bool silent, bool bypassed) noexcept
{
    static_assert (std::tuple_size<decltype (handoverWeights)>::value >= (size_t) chunkSize);
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    if (c <= 0 || n <= 0)
        return;

    const int mixChannels = std::min ({ c, dryDelayRings.size(), inputChunk.getNumChannels(), outputChunk.getNumChannels() });
    float* inChunk[2] = { inputChunk.getWritePointer (0), inputChunk.getWritePointer (std::min (1, inputChunk.getNumChannels() - 1)) };
    float* outChunk[2] = { outputChunk.getWritePointer (0), outputChunk.getWritePointer (std::min (1, outputChunk.getNumChannels() - 1)) };

    for (int start = 0; start < n; start += sliceSize)
    {
        const int count = std::min (sliceSize, n - start);
        float* pointers[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (c >= 2 ? 1 : 0, start) };
        inputFifo.write (pointers, count);

        while (inputFifo.readIfAvailable (inChunk, chunkSize))
        {
            for (int i = 0; i < mixChannels; ++i)
                dryDelayRings.getUnchecked (i)->write (inputChunk.getReadPointer (i), chunkSize);

            float* weights = handoverWeights.data();
            auto mix = bypassed ? dryHandover.bypassedChunk (weights, chunkSize)
                                : dryHandover.processedChunk (weights, chunkSize);
            int produced = chunkSize;
            if (! bypassed || mix != DryHandover::Mix::dry)
            {
                engine->setBlockSize (chunkSize);
                produced = engine->process (inputChunk.getArrayOfReadPointers(), chunkSize,
                                            outputChunk.getArrayOfWritePointers());
                if (bypassed)
                {
                    // A bypassed chunk is always whole; without the
                    // engine's output it is dry at once.
                    if (produced != chunkSize)
                        mix = DryHandover::Mix::dry;
                    produced = chunkSize;
                }
            }
            else
            {
                engineResetRequested = true;   // the engine misses this chunk
            }

            const float w = getInternalParameterValue (dryWetId);
            const float gain = 1.0f + w - w * w;
            for (int i = 0; i < mixChannels; ++i)
            {
                auto* ring = dryDelayRings.getUnchecked (i);
                auto* out = outputChunk.getWritePointer (i);
                switch (mix)
                {
                    case DryHandover::Mix::dry:
                        for (int j = 0; j < chunkSize; ++j)
                            out[j] = ring->read();
                        break;
                    case DryHandover::Mix::processed:
                        for (int j = 0; j < chunkSize; ++j)
                        {
                            const float dry = ring->read();
                            out[j] = (out[j] * w + dry * (1.0f - w)) * gain;
                        }
                        break;
                    case DryHandover::Mix::crossfade:
                        for (int j = 0; j < chunkSize; ++j)
                        {
                            const float dry = ring->read();
                            const float processed = (out[j] * w + dry * (1.0f - w)) * gain;
                            out[j] = dry + weights[j] * (processed - dry);
                        }
                        break;
                }
            }

            if (bypassed || silent)
                clearChroma();
            else if (chromaEngine != nullptr)
            {
                float chroma[12];
                chromaEngine->getChroma (chroma);
                const juce::ScopedTryLock sl (chromaSnapshot.lock);
                if (sl.isLocked())
                    std::copy (chroma, chroma + 12, chromaSnapshot.values);
            }
            outputFifo.write (outChunk, std::clamp (produced, 0, chunkSize));
            outputFifo.commit();
        }
        inputFifo.commit();

        if (! outputFifo.readIfAvailable (pointers, count))
            for (int i = 0; i < c; ++i)
                buffer.clear (i, start, count);
    }

    // Channels beyond the prepared layout carry nothing.
    for (int i = std::max (1, std::min (c, outputChunk.getNumChannels())); i < c; ++i)
        buffer.clear (i, 0, n);
}

void MelvanePlugin::clearChroma() noexcept
{
    const juce::ScopedTryLock sl (chromaSnapshot.lock);
    if (sl.isLocked())
        std::fill (std::begin (chromaSnapshot.values), std::end (chromaSnapshot.values), 0.0f);
}
