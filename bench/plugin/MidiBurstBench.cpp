// Prints the thread time the modules' clients take to fill one block's MIDI
// buffer with a burst (8,192 events, and the whole reserved room of 10,272)
// through HostMidiRoom, in time order and at random positions of the block
// (as a VST2 host may hand them over; the room then sorts them once), next
// to the framework's own MidiBuffer::addEvent, which looks for each event's
// place from the buffer's start, and against the time of a 512-frame block
// at 44.1 kHz.
#include "modules/plugin/HostMidiRoom.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

constexpr int blockSize = 512;
constexpr size_t room = 10272 * vantrel::melvane::HostMidiRoom::shortEventBytes;

template <typename Add, typename Finish>
double bestOf (int runs, const std::vector<int>& positions, juce::MidiBuffer& buffer, Add&& add, Finish&& finish)
{
    double best = 1e9;
    const int events = (int) positions.size();
    for (int r = 0; r < runs; ++r)
    {
        buffer.clear();
        const double start = threadSeconds();
        for (int i = 0; i < events; ++i)
        {
            const juce::uint8 message[] = { 0xa0, (juce::uint8) (i % 128), (juce::uint8) (i % 100) };
            add (message, positions[(size_t) i]);
        }
        finish();
        best = std::min (best, threadSeconds() - start);
    }
    return best;
}
} // namespace

int main()
{
    const double budget = blockSize / 44100.0;
    std::printf ("MIDI burst into one %d-frame block (budget %.2f ms), best of 5:\n", blockSize, budget * 1e3);
    std::mt19937 random (1);
    for (const bool ordered : { true, false })
        for (const int events : { 8192, 10272 })
        {
            std::vector<int> positions ((size_t) events);
            for (int i = 0; i < events; ++i)
                positions[(size_t) i] = ordered ? (int) ((long long) i * (blockSize - 1) / events) : (int) (random() % blockSize);

            juce::MidiBuffer viaRoom;
            vantrel::melvane::HostMidiRoom midiRoom (viaRoom);
            midiRoom.prepare (room);
            const double roomSeconds = bestOf (5, positions, viaRoom, [&] (const juce::uint8* m, int s) { midiRoom.add (m, 3, s); },
                                               [&] { midiRoom.finish(); });

            juce::MidiBuffer framework;
            framework.ensureSize (room);
            const double frameworkSeconds = bestOf (5, positions, framework, [&] (const juce::uint8* m, int s) { framework.addEvent (m, 3, s); },
                                                    [] {});

            std::printf ("  %6d events %-13s HostMidiRoom %8.3f ms (%5.1f%% of the block)   framework addEvent %8.3f ms (%6.1f%%)   ratio %.1fx\n",
                         events, ordered ? "in order:" : "out of order:", roomSeconds * 1e3, 100.0 * roomSeconds / budget,
                         frameworkSeconds * 1e3, 100.0 * frameworkSeconds / budget, frameworkSeconds / std::max (roomSeconds, 1e-9));
        }
    return 0;
}
