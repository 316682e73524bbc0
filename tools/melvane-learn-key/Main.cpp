// melvane-learn-key <in.wav> [--block-size=<frames>] [--tempo=<bpm>]
//
// Runs the plug-in's processor, built as the modules build it, through one
// key-learning run on a sound file, as a user who presses Learn at the start
// of the file: learning state 1, the file in host blocks of the given size
// (default 512), with a host play head at the given tempo in 4/4 (none
// without --tempo) whose transport plays the file from the song's first bar,
// until the run has ended and its result (state 2) has
// arrived. A file that ends before the run does is played again from its
// start. Prints one line:
//
//   key=A minor ended=4.85s tuning=441.2Hz
//
// key=none when the run found no key; ended is the audio heard when the run
// ended (non-silent blocks only, as learning counts), tuning the concert pitch
// the detector heard.
//
// Exit codes: 0 done, 1 bad command line, 2 file error, 3 the processor
// refused the file's rate or channels, 4 no result (the file is silent).

#include "model/plugin/LocaleFreeText.h"
#include "model/plugin/MelvanePlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
namespace LocaleFreeText = vantrel::melvane::LocaleFreeText;

struct Options
{
    std::string input;
    int blockSize = 512;
    double tempo = 0.0; // 0: no play head
};

void usage()
{
    std::fprintf (stderr, "usage: melvane-learn-key <in.wav> [--block-size=<frames 1..16384>] [--tempo=<bpm>]\n");
}

bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Numbers with '.' in every locale.
        if (a.rfind ("--block-size=", 0) == 0)
        {
            const auto v = LocaleFreeText::parseInteger (std::string_view (a).substr (13));
            if (! v.has_value() || *v < 1 || *v > 16384)
                return false;
            o.blockSize = (int) *v;
        }
        else if (a.rfind ("--tempo=", 0) == 0)
        {
            const auto v = LocaleFreeText::parseReal (std::string_view (a).substr (8));
            if (! v.has_value() || *v < 10.0 || *v > 1000.0)
                return false;
            o.tempo = *v;
        }
        else if (a.rfind ("--", 0) == 0 || ! o.input.empty())
            return false;
        else
            o.input = a;
    }
    return ! o.input.empty();
}

// A host transport at a fixed tempo in 4/4, playing the file from the
// song's first bar (`seconds`: where the block starts in the file).
struct FixedTempo : juce::AudioPlayHead
{
    explicit FixedTempo (double bpmIn) : bpm (bpmIn) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        const double ppq = seconds * bpm / 60.0;
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (4.0 * std::floor (ppq / 4.0));
        return info;
    }
    double bpm;
    double seconds = 0.0;
};

const char* const noteNames[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        usage();
        return 1;
    }

    SF_INFO info {};
    SNDFILE* file = sf_open (options.input.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        std::fprintf (stderr, "melvane-learn-key: cannot read %s: %s\n", options.input.c_str(), sf_strerror (nullptr));
        return 2;
    }
    const int channels = info.channels;
    std::vector<float> interleaved ((size_t) info.frames * (size_t) std::max (1, channels));
    const sf_count_t frames = sf_readf_float (file, interleaved.data(), info.frames);
    sf_close (file);
    if (channels < 1 || channels > 2 || frames <= 0)
    {
        std::fprintf (stderr, "melvane-learn-key: %s: need a mono or stereo file with audio\n", options.input.c_str());
        return channels < 1 || channels > 2 ? 3 : 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* plugin = dynamic_cast<MelvanePlugin*> (created.get());
    if (plugin == nullptr)
        return 3;
    FixedTempo head (options.tempo);
    if (options.tempo > 0.0)
        plugin->setPlayHead (&head);
    const double rate = (double) info.samplerate;
    plugin->setPlayConfigDetails (channels, channels, rate, options.blockSize);
    plugin->prepareToPlay (rate, options.blockSize);
    pump (10);
    if (! plugin->prepared.load())
    {
        std::fprintf (stderr, "melvane-learn-key: the processor refused %d Hz, %d channel(s)\n", info.samplerate, channels);
        return 3;
    }

    auto& state = plugin->pluginState;
    state.keyDetectionState.setValue (1, 1);
    pump (10);

    // Play the file (again from its start when it ends) until the run ends.
    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;
    sf_count_t position = 0;
    int64_t heard = 0;
    bool ended = false;
    for (int pass = 0; pass < 64 && ! ended; ++pass)
    {
        const int64_t heardBefore = heard;
        for (position = 0; position < frames && ! ended; position += options.blockSize)
        {
            const int n = (int) std::min<sf_count_t> (options.blockSize, frames - position);
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, interleaved[(size_t) (position + i) * (size_t) channels + (size_t) c]);
            // Learning counts only the blocks it is fed: the processor
            // skips silent ones.
            float peak = 0.0f;
            for (int c = 0; c < channels; ++c)
                peak = std::max (peak, buffer.getMagnitude (c, 0, n));
            head.seconds = (double) position / rate;
            plugin->processBlock (buffer, midi);
            if (peak >= 3.16e-5f)
                heard += n;
            ended = ! plugin->keyDetectionDriver.isEnabled();
        }
        if (heard == heardBefore)
            break; // nothing but silence: learning never advances
    }

    const bool arrived = ended && [&] {
        for (int i = 0; i < 400 && state.keyDetectionState.getValue() != 2; ++i)
            pump (5);
        return state.keyDetectionState.getValue() == 2;
    }();
    const auto result = plugin->keyDetectionDriver.getResult();
    plugin->releaseResources();
    pump (10);
    if (! arrived || ! result.has_value())
    {
        std::printf ("key=none ended=none tuning=none\n");
        return 4;
    }

    const int root = state.keyDetectionResultRoot.getValue();
    const juce::String scale = plugin->scaleList.getName (state.keyDetectionResultScale.getValue());
    const double seconds = (double) heard / rate;
    const auto endedText = LocaleFreeText::formatFixed (seconds, 2), tuningText = LocaleFreeText::formatFixed (result->tuning, 1);
    if (root < 0 || root > 11)
        std::printf ("key=none ended=%ss tuning=%sHz\n", endedText.c_str(), tuningText.c_str());
    else
        std::printf ("key=%s %s ended=%ss tuning=%sHz\n", noteNames[root], scale.toRawUTF8(), endedText.c_str(), tuningText.c_str());
    return 0;
}
