// The state chunk read and written by host threads while the audio thread
// plays. Also built into the ThreadSanitizer tree, where any data race
// between them fails the run.
#include "model/plugin/MelvanePlugin.h"

#include "support/TemporaryHome.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace vantrel::melvane;

TEST (MelvanePluginConcurrency, HostSavesAndRestoresWhileTheAudioThreadPlaysMidi)
{
    testsupport::TemporaryHome home;
    MelvanePlugin p;
    testsupport::settleMessageThread();

    juce::MemoryBlock initial;
    p.getStateInformation (initial);

    constexpr int blockSize = 64;
    p.prepareToPlay (44100.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, unreadable { 0 };
    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            const auto state = StateChunk::read (chunk.getData(), (int) chunk.getSize(), p.scaleList.size());
            bool complete = state.has_value();
            for (int j = 0; complete && j < 12; ++j)
                complete = state->mapPoints[(size_t) j].has_value() && state->mappingBeforeMidiInput[(size_t) j].has_value();
            if (! complete)
                ++unreadable;
            if (++saves % 8 == 0)
                p.setStateInformation (initial.getData(), (int) initial.getSize());
        }
    });

    // The audio thread holds and releases notes, so the MIDI scale input
    // saves and restores its remembered state again and again.
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int block = 0; block < 300 || saves.load() < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.3f * std::sin (0.05f * (float) (block * blockSize + i)));
        juce::MidiBuffer midi;
        const int note = 60 + (block / 6) % 12;
        if (block % 6 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        else if (block % 6 == 3)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        p.processBlock (buffer, midi);
        if (block > 100000)
            break;
    }
    stop = true;
    host.join();
    p.releaseResources();
    testsupport::settleMessageThread();

    EXPECT_GE (saves.load(), 20);
    EXPECT_EQ (unreadable.load(), 0);
}
