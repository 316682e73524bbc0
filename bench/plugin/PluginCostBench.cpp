// CPU cost of the whole plug-in against its bare engine: stereo 44.1 kHz
// audio, host blocks of 512 frames for the plug-in, 1024-frame calls for the
// engine (what the plug-in hands it), pitch correction at 100 %. Both run in
// the same process, alternating, and the median of several rounds is shown
// side by side with the ratio (goal: the plug-in costs at most 10 % more).
#include "engines/pitch/MelvaneIf.h"
#include "model/plugin/MelvanePlugin.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int seconds = 5;
constexpr int hostBlock = 512;
constexpr int chunk = 1024;

double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + ts.tv_nsec * 1e-9;
}

std::vector<std::vector<float>> makeInput()
{
    const int frames = (int) rate * seconds;
    std::vector<std::vector<float>> in (2, std::vector<float> ((size_t) frames));
    uint32_t noise = 1;
    for (int i = 0; i < frames; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const float n = ((float) (noise >> 8) / 16777216.0f - 0.5f) * 0.02f;
        const double t = i / rate;
        // A slightly detuned voice with a few harmonics, gliding a little.
        const double f = 220.0 * std::pow (2.0, (0.3 + 0.2 * std::sin (2.0 * M_PI * 0.5 * t)) / 12.0);
        float v = 0.0f;
        for (int h = 1; h <= 4; ++h)
            v += (float) (0.3 / h * std::sin (2.0 * M_PI * f * h * t));
        in[0][(size_t) i] = v + n;
        in[1][(size_t) i] = 0.8f * v - n;
    }
    return in;
}

// CPU seconds the bare engine needs for the input.
double runEngine (const std::vector<std::vector<float>>& in)
{
    MelvaneIf* engine = nullptr;
    if (MelvaneIf::createInstance (&engine, chunk, (float) rate, 2) != 0)
        return -1.0;
    engine->setCorrectionAmount (1.0f);
    std::vector<float> out0 (chunk), out1 (chunk);
    float* outs[2] = { out0.data(), out1.data() };
    const int frames = (int) in[0].size();

    const double start = threadSeconds();
    for (int pos = 0; pos + chunk <= frames; pos += chunk)
    {
        const float* ins[2] = { in[0].data() + pos, in[1].data() + pos };
        for (int pc = 0; pc < 12; ++pc)   // what the plug-in pushes every block
        {
            engine->setPitchClassOffset (pc, 0.0f);
            engine->setPitchClassActive (pc, true);
        }
        engine->setBlockSize (chunk);
        engine->process (ins, chunk, outs);
    }
    const double used = threadSeconds() - start;
    MelvaneIf::destroyInstance (&engine);
    return used;
}

// CPU seconds the whole plug-in needs for the input.
double runPlugin (const std::vector<std::vector<float>>& in)
{
    MelvanePlugin plugin;
    plugin.setRateAndBufferSizeDetails (rate, hostBlock);
    plugin.prepareToPlay (rate, hostBlock);
    if (auto* correct = plugin.findFloatParameter ("PitchCorrect"))
        correct->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    const int frames = (int) in[0].size();

    const double start = threadSeconds();
    for (int pos = 0; pos + hostBlock <= frames; pos += hostBlock)
    {
        buffer.copyFrom (0, 0, in[0].data() + pos, hostBlock);
        buffer.copyFrom (1, 0, in[1].data() + pos, hostBlock);
        plugin.processBlock (buffer, midi);
    }
    const double used = threadSeconds() - start;
    plugin.releaseResources();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return used;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto input = makeInput();

    std::vector<double> engineTimes, pluginTimes;
    for (int round = 0; round < 7; ++round)
    {
        engineTimes.push_back (runEngine (input));
        pluginTimes.push_back (runPlugin (input));
    }
    const double engine = median (engineTimes) / seconds * 1000.0;
    const double plugin = median (pluginTimes) / seconds * 1000.0;

    std::printf ("CPU per second of stereo 44.1 kHz audio (median of %zu rounds)\n", engineTimes.size());
    std::printf ("  bare engine (1024-frame calls): %8.2f ms\n", engine);
    std::printf ("  whole plug-in (512-frame host blocks): %8.2f ms\n", plugin);
    std::printf ("  plug-in / engine: %.3f (goal: at most 1.10)\n", plugin / engine);
    return 0;
}
