// The processor's audio path: preparation, release, the audio callbacks and
// the key-learning hand-over.
//
// Threads: prepareToPlay and releaseResources run on the host's preparing
// thread (holding the callback lock when the host renders offline);
// processBlock and processBlockBypassed on the audio thread. On the audio
// thread nothing waits for another thread: bindings are read through their
// lock-free copies, the chroma snapshot is written under a try-lock (a busy
// reader makes the block skip one update), the mapping is read and published
// as one atomic word. The engine's reset after a bypassed block rewinds its
// buffers in place. Allocations on the audio thread: the messages that carry
// changed per-block copies, mapping changes and a learned key to the message
// thread.
#include "model/plugin/MelvanePlugin.h"

#include "model/plugin/AudioThreadValues.h"
#include "engines/pitch/Melvane.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace vantrel;
using namespace vantrel::melvane;

namespace
{
constexpr int chunkSize = 1024;
constexpr int defaultSliceSize = 16384;
constexpr float silenceThreshold = 3.16e-5f;
constexpr float keyLearningSeconds = 10.0f;

const juce::String dryWetId ("DryWet");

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
// Carries the key a learning run found to the bindings, on the message thread.
class MelvanePlugin::KeyLearnedMessage : public juce::CallbackMessage
{
public:
    KeyLearnedMessage (PluginState& s, int rootIn, int scaleIn)
        : state (&s.keyDetectionState), resultRoot (&s.keyDetectionResultRoot),
          resultScale (&s.keyDetectionResultScale), root (rootIn), scale (scaleIn)
    {
    }

    void messageCallback() override
    {
        auto* st = state.get();
        auto* r = resultRoot.get();
        auto* sc = resultScale.get();
        // A run the user cancelled or discarded in the meantime is not shown.
        if (st == nullptr || r == nullptr || sc == nullptr || st->getValue() != 1)
            return;
        r->setValueAsync (root, 0);
        sc->setValueAsync (scale, 0);
        st->setValueAsync (2, 0);
    }

private:
    // The bindings' weak-reference holders exist from their construction, so
    // taking these on the audio thread allocates nothing.
    juce::WeakReference<DataBinding::Binding<int>> state, resultRoot, resultScale;
    int root, scale;
};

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
        engine->reset();
    engineResetRequested = false;
    if (sampleRateUnsupported)
    {
        buffer.clear();
        return;
    }

    const bool silent = isSilent (buffer);

    AudioThreadValues copies (pluginState.inputScale, pluginState.inputScaleRoot,
                             pluginState.outputScale, pluginState.transpose);
    sendEngineParameters (engine, true);

    // The block's working mapping, with the map-point parameters applied.
    const auto blockStartMapping = mappingManager.getMapping();
    auto working = blockStartMapping;
    for (int i = 0; i < mapPointParameters.size(); ++i)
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
        if (keyDetectionDriver.process (buffer, stableLearningSeconds(), learned))
        {
            const int scale = learned.tonic >= 0 && learned.major ? majorScaleIndex : minorScaleIndex;
            (new KeyLearnedMessage (pluginState, learned.tonic, scale))->post();
        }
    }

    applyMappingToEngine (working);
    runChunks (buffer, silent, false);

    // Published only when nobody changed the mapping on the message thread
    // during the block: such an edit wins over the block's copy.
    if (working != blockStartMapping)
        mappingManager.setMappingFromAudioThreadIfUnchanged (blockStartMapping, working);
}

void MelvanePlugin::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    if (! prepared.load (std::memory_order_acquire))
    {
        buffer.clear();
        return;
    }
    engineResetRequested = true;
    runChunks (buffer, true, true);
}

float MelvanePlugin::stableLearningSeconds() const
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return 1.0f;
    double numerator = 4.0, bpm = 120.0;
    if (const auto position = head->getPosition())
    {
        if (const auto signature = position->getTimeSignature())
            if (signature->numerator > 0)
                numerator = signature->numerator;
        if (const auto tempo = position->getBpm())
            if (std::isfinite (*tempo) && *tempo > 0.0)
                bpm = *tempo;
    }
    return (float) std::min (1.0, numerator * 60.0 / bpm);
}

void MelvanePlugin::runChunks (juce::AudioBuffer<float>& buffer, bool silent, bool bypassed) noexcept
{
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

            int produced = chunkSize;
            if (bypassed)
            {
                for (int i = 0; i < mixChannels; ++i)
                {
                    auto* ring = dryDelayRings.getUnchecked (i);
                    auto* out = outputChunk.getWritePointer (i);
                    for (int j = 0; j < chunkSize; ++j)
                        out[j] = ring->read();
                }
                clearChroma();
            }
            else
            {
                engine->setBlockSize (chunkSize);
                produced = engine->process (inputChunk.getArrayOfReadPointers(), chunkSize,
                                            outputChunk.getArrayOfWritePointers());
                const float w = getInternalParameterValue (dryWetId);
                const float gain = 1.0f + w - w * w;
                for (int i = 0; i < mixChannels; ++i)
                {
                    auto* ring = dryDelayRings.getUnchecked (i);
                    auto* out = outputChunk.getWritePointer (i);
                    for (int j = 0; j < chunkSize; ++j)
                    {
                        const float dry = ring->read();
                        out[j] = (out[j] * w + dry * (1.0f - w)) * gain;
                    }
                }
                if (silent)
                    clearChroma();
                else if (chromaEngine != nullptr)
                {
                    float chroma[12];
                    chromaEngine->getChroma (chroma);
                    const juce::ScopedTryLock sl (chromaSnapshot.lock);
                    if (sl.isLocked())
                        std::copy (chroma, chroma + 12, chromaSnapshot.values);
                }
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
