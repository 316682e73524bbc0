// The audio callback never allocates, never releases memory and never takes
// a blocking lock, in every path: steady blocks, MIDI notes that change the
// mapping (with and without the map-point option), key learning (a run that
// finds a key and a cancelled one), map-point automation, bypass on and off
// (also during the hand-over from the dry signal after a bypass),
// a change of sample rate, and host automation of every parameter delivered
// inside the callback. Counted by the real-time probe on the audio thread
// (malloc and free family, operator new and delete through them, pthread
// lock and wait calls).
#include "model/plugin/MelvanePlugin.h"

#include "support/MessageLoop.h"
#include "tools/melvane-host/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>
#include <random>

namespace
{
struct Scenario
{
    const char* name;
    double sampleRate;
    int blocks;
    // Message thread, before the blocks (not counted).
    std::function<void (MelvanePlugin&)> setUp;
    // Audio thread, inside the counted callback, before processBlock: may
    // add MIDI, automate parameters, choose bypass.
    std::function<void (MelvanePlugin&, int block, juce::MidiBuffer&, bool& bypassed)> duringBlock;
    // Message thread, every few blocks (not counted).
    std::function<void (MelvanePlugin&, int block)> betweenBlocks;
};

std::mt19937 rng (20261214);
float randomUnit() { return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng); }

juce::MidiMessage note (bool on, int number)
{
    return on ? juce::MidiMessage::noteOn (1, number, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, number);
}

// Holds changing sets of notes: every 6 blocks one note more or one less.
void changingNotes (int block, juce::MidiBuffer& midi)
{
    static const int notes[] = { 64, 67, 71, 62 };
    if (block % 6 != 0)
        return;
    const int step = (block / 6) % 8;
    midi.addEvent (note (step < 4, notes[step % 4]), 10);
}

std::vector<Scenario> scenarios()
{
    return {
        { "steady blocks, mix automated", 44100.0, 300, {},
          [] (MelvanePlugin& p, int b, juce::MidiBuffer&, bool&) {
              if (b % 7 == 0)
                  p.getParameters()[4]->setValue ((float) (b % 10) / 10.0f);   // DryWet
          }, {} },
        { "MIDI notes, map points follow", 44100.0, 300,
          [] (MelvanePlugin& p) { p.pluginState.setMapPointParametersOnMidiInput.setValue (true); },
          [] (MelvanePlugin&, int b, juce::MidiBuffer& midi, bool&) { changingNotes (b, midi); }, {} },
        { "MIDI notes, map points kept", 44100.0, 300,
          [] (MelvanePlugin& p) { p.pluginState.setMapPointParametersOnMidiInput.setValue (false); },
          [] (MelvanePlugin&, int b, juce::MidiBuffer& midi, bool&) { changingNotes (b, midi); }, {} },
        { "key learning that finds a key", 44100.0, 1400,
          [] (MelvanePlugin& p) { p.pluginState.keyDetectionState.setValue (1, 1); }, {}, {} },
        { "key learning cancelled", 44100.0, 400,
          [] (MelvanePlugin& p) { p.pluginState.keyDetectionState.setValue (1, 1); }, {},
          [] (MelvanePlugin& p, int b) {
              if (b == 200)
                  p.pluginState.keyDetectionState.setValue (0, 1);
          } },
        { "map-point automation", 44100.0, 300, {},
          [] (MelvanePlugin& p, int, juce::MidiBuffer&, bool&) {
              for (auto* m : p.mapPointParameters)
                  if (randomUnit() < 0.2f)
                      m->setValue (randomUnit());
          }, {} },
        { "bypass on and off", 44100.0, 300, {},
          [] (MelvanePlugin&, int b, juce::MidiBuffer&, bool& bypassed) { bypassed = (b / 25) % 2 == 1; }, {} },
        // Bypassed again while the output is still dry after a bypass, or
        // while the processed signal fades in, or for a single block.
        { "bypass on and off during the hand-over", 44100.0, 300, {},
          [] (MelvanePlugin&, int b, juce::MidiBuffer&, bool& bypassed) { bypassed = b % 23 >= 21 || b % 9 == 4; }, {} },
        { "after a sample-rate change", 48000.0, 300, {}, {}, {} },
        { "host automation of every parameter", 44100.0, 300, {},
          [] (MelvanePlugin& p, int, juce::MidiBuffer&, bool&) {
              for (auto* parameter : p.getParameters())
                  parameter->setValue (randomUnit());
          }, {} },
    };
}
} // namespace

TEST (MelvanePluginRealtime, TheProbeSeesAllocationsAndBlockingLocksOnly)
{
    if (! realtimeprobe::available())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    std::mutex mutex;
    juce::CriticalSection section;
    struct Case
    {
        const char* what;
        std::function<void()> action;
        long allocations, releases, locks;
    };
    const Case cases[] = {
        { "new and delete", [] { int* volatile p = new int (3); delete p; }, 1, 1, 0 },
        { "vector growth", [] { std::vector<float> v; v.push_back (1.0f); v.push_back (2.0f); }, 2, 2, 0 },
        { "aligned memory", [] { void* p = nullptr; ASSERT_EQ (posix_memalign (&p, 64, 256), 0); std::free (p); }, 1, 1, 0 },
        { "mutex", [&] { mutex.lock(); mutex.unlock(); }, 0, 0, 1 },
        { "critical section", [&] { const juce::ScopedLock sl (section); }, 0, 0, 1 },
        { "try-locks", [&] { if (mutex.try_lock()) mutex.unlock(); const juce::ScopedTryLock sl (section); }, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        realtimeprobe::arm();
        c.action();
        const auto counts = realtimeprobe::disarm();
        EXPECT_EQ (counts.allocations, c.allocations) << c.what;
        EXPECT_EQ (counts.releases, c.releases) << c.what;
        EXPECT_EQ (counts.locks, c.locks) << c.what;
    }
}

TEST (MelvanePluginRealtime, NoPathAllocatesReleasesOrLocks)
{
    if (! realtimeprobe::available())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    for (const auto& scenario : scenarios())
    {
        SCOPED_TRACE (scenario.name);
        MelvanePlugin plugin;
        testsupport::settleMessageThread();
        constexpr int blockSize = 480;
        plugin.prepareToPlay (44100.0, blockSize);
        if (scenario.sampleRate != 44100.0)
            plugin.prepareToPlay (scenario.sampleRate, blockSize);
        ASSERT_TRUE (plugin.prepared.load());
        plugin.findFloatParameter ("PitchCorrect")->setValueNotifyingHost (1.0f);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        int64_t frame = 0;
        const std::initializer_list<double> chord { 261.63, 329.63, 392.0 };   // C major
        const auto fill = [&] {
            for (int i = 0; i < blockSize; ++i, ++frame)
            {
                float v = 0.0f;
                for (double hz : chord)
                    v += (float) (0.1 * std::sin (2.0 * M_PI * hz * (double) frame / scenario.sampleRate));
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, v);
            }
        };
        // Past the first blocks' parameter sends, uncounted.
        for (int b = 0; b < 20; ++b)
        {
            fill();
            plugin.processBlock (buffer, midi);
        }
        testsupport::settleMessageThread();
        if (scenario.setUp)
            scenario.setUp (plugin);
        testsupport::settleMessageThread();

        realtimeprobe::Counts total;
        for (int b = 0; b < scenario.blocks; ++b)
        {
            fill();
            midi.clear();
            bool bypassed = false;
            realtimeprobe::arm();
            if (scenario.duringBlock)
                scenario.duringBlock (plugin, b, midi, bypassed);
            if (bypassed)
                plugin.processBlockBypassed (buffer, midi);
            else
                plugin.processBlock (buffer, midi);
            const auto counts = realtimeprobe::disarm();
            total.allocations += counts.allocations;
            total.releases += counts.releases;
            total.locks += counts.locks;

            // Every few blocks the message thread catches up with what the
            // blocks asked of it.
            if (b % 10 == 0)
                testsupport::settleMessageThread (1);
            if (scenario.betweenBlocks)
                scenario.betweenBlocks (plugin, b);
        }

        EXPECT_EQ (total.allocations, 0);
        EXPECT_EQ (total.releases, 0);
        EXPECT_EQ (total.locks, 0);
        if (std::string (scenario.name) == "key learning that finds a key")
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return plugin.pluginState.keyDetectionState.getValue() == 2; }));
        plugin.releaseResources();
        testsupport::settleMessageThread();
    }
}
