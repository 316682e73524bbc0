// Key accuracy as users get it: what the plug-in's key learning reports, on
// synthetic chord loops in a known key, against the reference key detector
// of libqm-dsp on the same material.
//
// Material (bench/KeyMaterial.h): major and natural-minor chord loops and
// ii-V-I, each started on every chord of the loop; sustained, arpeggiated
// and melodic textures; four timbres; in tune and detuned by up to 40 cents;
// 96 to 144 bpm with one or two chords a bar; 10 s each at 44.1 kHz.
//
// Melvane is scored on the learning driver's answer at the point where its
// run ends, fed in the block sizes hosts use, as the host plays the loop: its
// tempo and its bar position, with the loop's first chord on the song's first
// bar and the audio starting at whichever chord the user pressed Learn on.
// Beside it: the loop shifted by one bar against the host's bars (the bar
// position then misleads); the host at 120 bpm, whatever the loop's tempo,
// with its first bar where the audio starts; the host's tempo without a bar
// position (transport stopped); and no tempo at all. The detector's answer
// after the whole ten seconds, with the templates the driver ranks with, is
// shown beside it, with the host's bars marked as the driver marks them and
// without, and for comparison its answer with the other template set. The
// reference detector is given the same advantage Melvane's own tuning
// estimate gives Melvane: it is told that estimate as its concert pitch
// ("retuned"); it is also scored at 440 Hz on all items and on the in-tune
// items alone.
//
// Scores: exact, and weighted (1 same key, 0.5 a fifth away in the same
// mode, 0.3 relative, 0.2 parallel). CPU: thread time per audio second.
// Also printed: the most an answer that depends neither on where a loop
// starts nor on the host's bars can score on these loops (two of them are
// one loop in two keys), and the same answers on separate material, random
// progressions in a key (KeyMaterial.h, songItems), on which only the margin
// of the phrase-start rule (Clavor.cpp) was chosen.
//
// Usage: KeyAccuracyBench [items to skip between two measured, default 0]

#include "KeyMaterial.h"

#include "engines/keydetect/ClavorIf.h"
#include "model/plugin/KeyDetectionDriver.h"

#include <dsp/keydetection/GetKeyMode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace keymaterial;
using vantrel::melvane::KeyDetectionDriver;

namespace
{
constexpr double kRate = 44100.0;
constexpr double kSeconds = 10.0;
const int kHostBlocks[] = { 32, 64, 128, 256, 441, 512, 1024, 2048 };

double cpuNow()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

struct Answer
{
    int tonic = -1;
    int mode = -1;
    double ended = kSeconds; // seconds heard
};

// The detector after the whole material, fed in 1024-frame blocks; with a
// bar length and a start in bars, the phrase starts marked as the driver
// marks them.
Answer detectorTenSeconds (const std::vector<float>& x, float& tuning, double& cpu,
                           int profileSet = KeyDetectionDriver::kProfileSet, double barSeconds = 0.0,
                           double startBars = KeyDetectionDriver::unknownPosition)
{
    const double t0 = cpuNow();
    ClavorIf* detector = nullptr;
    ClavorIf::createInstance (detector, (float) kRate, 1);
    for (size_t pos = 0; pos < x.size(); pos += 1024)
    {
        const size_t n = std::min<size_t> (1024, x.size() - pos);
        if (barSeconds > 0.0 && std::isfinite (startBars))
            detector->setEmphasis (KeyDetectionDriver::PhraseStart::emphasis (
                startBars + ((double) (pos + n) / kRate - ClavorIf::kAnalysisLagSeconds) / barSeconds));
        const float* ch[1] = { x.data() + pos };
        detector->process (ch, (int) n);
    }
    const ClavorResultIf r = detector->getResult (profileSet);
    Answer a;
    tuning = r.getTuningFrequency();
    if (r.hasKey())
    {
        a.tonic = r.getTopCandidate().getKey().getTonic();
        a.mode = r.getTopCandidate().getKey().getMode();
    }
    ClavorIf::destroyInstance (detector);
    cpu += cpuNow() - t0;
    return a;
}

// One learning run, as the processor drives it: host blocks of `block`
// frames, the host's bar length (0 unknown), until the run ends.
Answer learn (const std::vector<float>& x, int block, double barSeconds, double startBars, double& cpu, double& fed)
{
    KeyDetectionDriver driver;
    driver.prepare (kRate, 1, block, 10.0f);
    driver.setEnabled (true);
    juce::AudioBuffer<float> buffer (1, block);
    Answer a;
    const double t0 = cpuNow();
    size_t pos = 0;
    for (; pos + (size_t) block <= x.size(); pos += (size_t) block)
    {
        buffer.copyFrom (0, 0, x.data() + pos, block);
        KeyDetectionDriver::LearnedKey key;
        const double bars = std::isfinite (startBars) && barSeconds > 0.0 ? startBars + (double) pos / kRate / barSeconds
                                                                           : KeyDetectionDriver::unknownPosition;
        if (driver.process (buffer, (float) barSeconds, bars, key))
        {
            a.tonic = key.tonic;
            a.mode = key.tonic < 0 ? -1 : (key.major ? 0 : 1);
            a.ended = std::min (kSeconds, (double) (pos + (size_t) block) / kRate);
            pos += (size_t) block;
            break;
        }
    }
    cpu += cpuNow() - t0;
    fed += (double) pos / kRate;
    return a;
}

Answer reference (const std::vector<float>& x, float tuning, double& cpu)
{
    const double t0 = cpuNow();
    GetKeyMode detector ((int) kRate, tuning, 10.0, 10.0);
    const size_t block = detector.getBlockSize();
    const size_t hop = detector.getHopSize();
    std::vector<double> frame (block);
    int key = 0;
    for (size_t pos = 0; pos + block <= x.size(); pos += hop)
    {
        for (size_t i = 0; i < block; ++i)
            frame[i] = x[pos + i];
        key = detector.process (frame.data());
    }
    cpu += cpuNow() - t0;
    Answer a;
    // Keys 1 … 12 are major on C … B, 13 … 24 minor on C … B.
    if (key >= 1 && key <= 24)
    {
        a.mode = key > 12 ? 1 : 0;
        a.tonic = (key - 1) % 12;
    }
    return a;
}

struct Score
{
    int n = 0, exact = 0;
    double weighted = 0.0;
    void add (const Answer& a, int tonic, int mode)
    {
        ++n;
        exact += (a.tonic == tonic && a.mode == mode);
        weighted += weightedScore (a.tonic, a.mode, tonic, mode);
    }
    void add (const Answer& a, const Item& item) { add (a, item.tonic, item.mode()); }
    double exactPercent() const { return n > 0 ? 100.0 * exact / n : 0.0; }
    double weightedPercent() const { return n > 0 ? 100.0 * weighted / n : 0.0; }
};

enum Column
{
    plugin,
    pluginOffGrid,
    pluginOtherTempo,
    pluginStopped,
    pluginNoTempo,
    tenSecondsWithBars,
    tenSeconds,
    tenSecondsOtherSet,
    refRetuned,
    ref440,
    numColumns
};

const char* columnNames[numColumns] = { "plug-in (host playing)", "  loop 1 bar off grid", "  host at 120 bpm", "plug-in (tempo, no bar)", "plug-in (no tempo)", "detector, 10 s, bars", "detector, 10 s",
                                        KeyDetectionDriver::kProfileSet == 0 ? "  full templates" : "  in-scale templates", "reference, retuned", "reference, 440 Hz" };

struct Row
{
    Score s[numColumns];
    double ended = 0.0, endedNoTempo = 0.0; // sums of the plug-in's end times
};

void printRows (const char* title, const std::map<std::string, Row>& rows)
{
    std::printf ("\nby %s: exact %% (n)   plug-in | no bar | no tempo | detector 10 s with bars | without | reference retuned | mean end s\n", title);
    for (const auto& [name, row] : rows)
        std::printf ("  %-16s %4d   %6.1f | %6.1f | %6.1f | %6.1f | %6.1f | %6.1f | %5.2f\n", name.c_str(), row.s[plugin].n,
                     row.s[plugin].exactPercent(), row.s[pluginStopped].exactPercent(), row.s[pluginNoTempo].exactPercent(),
                     row.s[tenSecondsWithBars].exactPercent(), row.s[tenSeconds].exactPercent(),
                     row.s[refRetuned].exactPercent(), row.ended / std::max (1, row.s[plugin].n));
}

const char* verdict (bool met) { return met ? "met" : "NOT MET"; }

// Loops of the material that are one and the same loop in two keys: the
// chords of one, transposed, are the chords of the other started elsewhere
// (I-V-vi-IV started on vi is i-VI-III-VII of the relative minor). A
// detector whose answer depends neither on where the loop starts nor on
// where the host's bars put it gives both the same answer, so it can be
// right on one of the two at most; the host's bars tell them apart.
struct Twin
{
    int a, b;
    double weight; // what the other one's answer scores (relative key: 0.3)
};

std::vector<Twin> twinLoops()
{
    const auto absolute = [] (const Chord& c, int tonic) {
        int set = 0;
        for (int iv : c.intervals)
            set |= 1 << ((tonic + c.root + iv) % 12);
        return set * 12 + (tonic + c.root) % 12;
    };
    std::vector<Twin> twins;
    const auto& list = progressions();
    for (int a = 0; a < (int) list.size(); ++a)
        for (int b = a + 1; b < (int) list.size(); ++b)
        {
            const auto& ca = list[(size_t) a].chords;
            const auto& cb = list[(size_t) b].chords;
            if (ca.size() != cb.size())
                continue;
            bool same = false;
            int tonicOfB = 0;
            for (int t = 0; t < 12 && ! same; ++t)
                for (size_t r = 0; r < ca.size() && ! same; ++r)
                {
                    same = true;
                    for (size_t i = 0; i < ca.size() && same; ++i)
                        same = absolute (ca[i], 0) == absolute (cb[(i + r) % cb.size()], t);
                    tonicOfB = t;
                }
            if (same)
                twins.push_back ({ a, b, weightedScore (tonicOfB, list[(size_t) b].mode, 0, list[(size_t) a].mode) });
        }
    return twins;
}
} // namespace

// The same answers on separate material (KeyMaterial.h, songItems): random
// progressions in a key, never used to choose anything in the detector.
void songMaterial (int stride)
{
    const std::vector<SongItem> songs = songItems (240 / stride, 1789);
    Score plug, offGrid, otherTempo, stopped, noTempo, ten, other, ref;
    std::map<std::string, Score> byTexture, tenByTexture;
    for (size_t i = 0; i < songs.size(); ++i)
    {
        const SongItem& song = songs[i];
        const std::vector<float> played = render (song, kRate, kSeconds + 0.5);
        const std::vector<float> x (played.begin(), played.begin() + (long) (kSeconds * kRate));
        const int block = kHostBlocks[i % std::size (kHostBlocks)];
        float tuning = 440.0f, ignoredTuning = 0.0f;
        double ignored = 0.0, ignoredFed = 0.0;
        const Answer a = learn (played, block, song.barSeconds(), (double) song.start / song.chordsPerBar, ignored, ignoredFed);
        plug.add (a, song.tonic, song.mode);
        offGrid.add (learn (played, block, song.barSeconds(), (double) song.start / song.chordsPerBar + 1.0, ignored, ignoredFed),
                     song.tonic, song.mode);
        otherTempo.add (learn (played, block, 2.0, 0.0, ignored, ignoredFed), song.tonic, song.mode);
        stopped.add (learn (played, block, song.barSeconds(), KeyDetectionDriver::unknownPosition, ignored, ignoredFed),
                     song.tonic, song.mode);
        noTempo.add (learn (played, block, 0.0, KeyDetectionDriver::unknownPosition, ignored, ignoredFed), song.tonic, song.mode);
        const Answer t = detectorTenSeconds (x, tuning, ignored);
        ten.add (t, song.tonic, song.mode);
        other.add (detectorTenSeconds (x, ignoredTuning, ignored, 1 - KeyDetectionDriver::kProfileSet), song.tonic, song.mode);
        ref.add (reference (x, tuning, ignored), song.tonic, song.mode);
        byTexture[songTextureName (song.texture)].add (a, song.tonic, song.mode);
        tenByTexture[songTextureName (song.texture)].add (t, song.tonic, song.mode);
    }
    std::printf ("\nSeparate material: %zu random progressions in a key (phrases of 4 or 8 chords closing with a cadence,\n"
                 "looped from a random chord; other voicings, instruments and textures; drums; 70-160 bpm; +/-45 cents)\n",
                 songs.size());
    std::printf ("  %-24s %9s %10s\n", "", "exact %", "weighted %");
    const std::pair<const char*, const Score*> rows[] = { { "plug-in (host playing)", &plug }, { "  loop 1 bar off grid", &offGrid },
                                                          { "  host at 120 bpm", &otherTempo },
                                                          { "plug-in (tempo, no bar)", &stopped },
                                                          { "plug-in (no tempo)", &noTempo },
                                                          { "detector, 10 s", &ten },
                                                          { KeyDetectionDriver::kProfileSet == 0 ? "  full templates" : "  in-scale templates", &other },
                                                          { "reference, retuned", &ref } };
    for (const auto& [name, score] : rows)
        std::printf ("  %-24s %9.1f %10.1f\n", name, score->exactPercent(), score->weightedPercent());
    for (const auto& [name, score] : byTexture)
        std::printf ("  %-24s %9.1f  (detector 10 s %.1f, n %d)\n", name.c_str(), score.exactPercent(),
                     tenByTexture[name].exactPercent(), score.n);
}

int main (int argc, char** argv)
{
    const int stride = argc > 1 ? std::max (1, 1 + std::atoi (argv[1])) : 1;
    const std::vector<Item> all = benchmarkItems();

    Row total, rotated, inTune;
    std::map<std::string, Row> byProgression, byTexture, byDetune, byStart, byTimbre, byBlock;
    double cpuTen = 0.0, cpuLearn = 0.0, fedLearn = 0.0, cpuRef = 0.0, audio = 0.0;
    int items = 0;

    for (size_t i = 0; i < all.size(); i += (size_t) stride, ++items)
    {
        const Item& item = all[i];
        // The user plays on until learning ends: a little more than the
        // ten seconds that the detectors are scored on.
        const std::vector<float> played = render (item, kRate, kSeconds + 0.5);
        const std::vector<float> x (played.begin(), played.begin() + (long) (kSeconds * kRate));
        audio += kSeconds;
        const int block = kHostBlocks[(size_t) items % std::size (kHostBlocks)];

        Answer a[numColumns];
        float tuning = 440.0f;
        double ignored = 0.0, ignoredFed = 0.0;
        a[tenSeconds] = detectorTenSeconds (x, tuning, cpuTen);
        float barsTuning = 0.0f;
        a[tenSecondsWithBars] = detectorTenSeconds (x, barsTuning, ignored, KeyDetectionDriver::kProfileSet, item.barSeconds(),
                                                    item.startBars());
        float ignoredTuning = 0.0f;
        a[tenSecondsOtherSet] = detectorTenSeconds (x, ignoredTuning, ignored, 1 - KeyDetectionDriver::kProfileSet);
        a[plugin] = learn (played, block, item.barSeconds(), item.startBars(), cpuLearn, fedLearn);
        a[pluginOffGrid] = learn (played, block, item.barSeconds(), item.startBars() + 1.0, ignored, ignoredFed);
        // The host at 120 bpm whatever the loop's tempo, its first bar where
        // the audio starts: the bars drift across the music.
        a[pluginOtherTempo] = learn (played, block, 2.0, 0.0, ignored, ignoredFed);
        a[pluginStopped] = learn (played, block, item.barSeconds(), KeyDetectionDriver::unknownPosition, ignored, ignoredFed);
        a[pluginNoTempo] = learn (played, block, 0.0, KeyDetectionDriver::unknownPosition, ignored, ignoredFed);
        a[refRetuned] = reference (x, tuning, cpuRef);
        a[ref440] = reference (x, 440.0f, ignored);

        char detune[16], start[16], blockName[16];
        std::snprintf (detune, sizeof detune, "%+.0f cents", item.cents);
        std::snprintf (start, sizeof start, "chord %d", item.rotation + 1);
        std::snprintf (blockName, sizeof blockName, "%d frames", block);
        std::vector<Row*> rows { &total, &byProgression[progressions()[(size_t) item.progression].name],
                                 &byTexture[textureName (item.texture)], &byDetune[detune], &byStart[start],
                                 &byTimbre[timbreName (item.timbre)], &byBlock[blockName] };
        if (item.rotation != 0)
            rows.push_back (&rotated);
        if (item.cents == 0.0)
            rows.push_back (&inTune);
        for (Row* row : rows)
        {
            for (int c = 0; c < numColumns; ++c)
                row->s[c].add (a[c], item);
            row->ended += a[plugin].ended;
            row->endedNoTempo += a[pluginNoTempo].ended;
        }
    }

    std::printf ("Key accuracy on %d synthetic items of %.0f s: %zu progressions x every starting chord x 3 textures,\n"
                 "4 timbres, detuned by up to +/-40 cents, 96-144 bpm, host blocks of 32 to 2048 frames\n\n",
                 items, kSeconds, progressions().size());
    std::printf ("%-24s %20s   %20s   %20s\n", "", "all items", "started on chord 2-4", "in tune only");
    std::printf ("%-24s %9s %10s   %9s %10s   %9s %10s\n", "", "exact %", "weighted %", "exact %", "weighted %",
                 "exact %", "weighted %");
    for (int c = 0; c < numColumns; ++c)
        std::printf ("%-24s %9.1f %10.1f   %9.1f %10.1f   %9.1f %10.1f\n", columnNames[c], total.s[c].exactPercent(),
                     total.s[c].weightedPercent(), rotated.s[c].exactPercent(), rotated.s[c].weightedPercent(),
                     inTune.s[c].exactPercent(), inTune.s[c].weightedPercent());
    const int n = std::max (1, total.s[plugin].n);
    std::printf ("learning ends after %.2f s on average with the host's tempo, %.2f s without (limit %.0f s)\n",
                 total.ended / n, total.endedNoTempo / n, kSeconds);

    printRows ("progression", byProgression);
    printRows ("texture", byTexture);
    printRows ("detune", byDetune);
    printRows ("starting chord", byStart);
    printRows ("timbre", byTimbre);
    printRows ("host block", byBlock);

    // CPU of learning at small host blocks: the detector is asked for its
    // ranking after every block.
    std::printf ("\nCPU per audio second (thread time)\n");
    std::printf ("  detector, fed in 1024-frame blocks, asked once:   %6.2f ms\n", 1e3 * cpuTen / audio);
    std::printf ("  learning run, host blocks of 32 to 2048 frames:   %6.2f ms\n", 1e3 * cpuLearn / std::max (1e-9, fedLearn));
    std::printf ("  reference detector:                               %6.2f ms\n", 1e3 * cpuRef / audio);
    double worstAsked = 0.0;
    for (int block : { 32, 64, 512 })
    {
        double cpuAsked = 0.0, cpuQuiet = 0.0, seconds = 0.0;
        for (size_t i = 0; i < all.size(); i += 24)
        {
            const std::vector<float> x = render (all[i], kRate, kSeconds);
            for (bool asked : { true, false })
            {
                ClavorIf* detector = nullptr;
                ClavorIf::createInstance (detector, (float) kRate, 1);
                const double t0 = cpuNow();
                for (size_t pos = 0; pos + (size_t) block <= x.size(); pos += (size_t) block)
                {
                    const float* ch[1] = { x.data() + pos };
                    detector->process (ch, block);
                    if (asked)
                        (void) detector->getResult (KeyDetectionDriver::kProfileSet);
                }
                (asked ? cpuAsked : cpuQuiet) += cpuNow() - t0;
                ClavorIf::destroyInstance (detector);
            }
            seconds += kSeconds;
        }
        const double overhead = 1e3 * (cpuAsked - cpuQuiet) / seconds;
        worstAsked = std::max (worstAsked, 1e3 * cpuAsked / seconds);
        std::printf ("  %4d-frame blocks: detector %5.2f ms, asked after every block %5.2f ms (asking: %5.2f ms)\n", block,
                     1e3 * cpuQuiet / seconds, 1e3 * cpuAsked / seconds, overhead);
    }

    // The most a detector that hears the audio alone can score on these items.
    {
        double lost = 0.0, lostWeighted = 0.0;
        for (const Twin& t : twinLoops())
        {
            std::map<int, int> count;
            for (size_t i = 0; i < all.size(); i += (size_t) stride)
                ++count[all[i].progression];
            const int fewer = std::min (count[t.a], count[t.b]);
            lost += fewer;
            lostWeighted += fewer * (1.0 - t.weight);
            std::printf ("\n%s is %s of another key started elsewhere: no answer from the audio alone (without the\n"
                         "host's bars) that does not depend on where the loop starts can be right on both", progressions()[(size_t) t.b].name.c_str(),
                         progressions()[(size_t) t.a].name.c_str());
        }
        if (lost > 0.0)
            std::printf ("; the most such an answer can score here is %.1f%% exact, %.1f%% weighted.\n",
                         100.0 * (items - lost) / items, 100.0 * (items - lostWeighted) / items);
    }

    songMaterial (stride);

    // Stopping early must not cost accuracy: on loops started off the tonic,
    // the plug-in's answer against the detector's after ten seconds, each
    // with the same knowledge of the host's bars (being better is no fault).
    const double gapWithBars = rotated.s[plugin].exactPercent() - rotated.s[tenSecondsWithBars].exactPercent();
    const double gapWithout = rotated.s[pluginStopped].exactPercent() - rotated.s[tenSeconds].exactPercent();
    std::printf ("\nGoals\n");
    std::printf ("  plug-in overall >= 90%% exact:                         %5.1f%%  %s\n", total.s[plugin].exactPercent(),
                 verdict (total.s[plugin].exactPercent() >= 90.0));
    std::printf ("  plug-in overall >= 92%% weighted:                      %5.1f%%  %s\n", total.s[plugin].weightedPercent(),
                 verdict (total.s[plugin].weightedPercent() >= 92.0));
    std::printf ("  rotated loops within 5 points of the 10 s answer:     %+5.1f  %s\n", gapWithBars,
                 verdict (gapWithBars >= -5.0));
    std::printf ("    the same without the host's bars:                   %+5.1f  %s\n", gapWithout,
                 verdict (gapWithout >= -5.0));
    std::printf ("  fed and asked after every block <= 3 ms per audio s:  %5.2f ms  %s\n", worstAsked,
                 verdict (worstAsked <= 3.0));
    return 0;
}
