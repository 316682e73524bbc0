// Synthetic test material for the key benchmarks: chord loops in a known key,
// rendered in several textures and timbres, at a chosen concert pitch.
//
// A loop is a list of chords (root in semitones above the tonic and the
// chord's intervals above its root), one chord per `chordBeats` beats of
// 4/4 at `bpm`. The rotation says at which chord the audio starts, as when a
// user presses Learn in the middle of a loop.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace keymaterial
{
struct Chord
{
    int root;                   // semitones above the tonic
    std::vector<int> intervals; // above the root, the root (0) included
};

struct Progression
{
    std::string name;
    int mode; // 0 major, 1 minor
    std::vector<Chord> chords;
};

inline const std::vector<Progression>& progressions()
{
    const std::vector<int> M { 0, 4, 7 }, m { 0, 3, 7 }, dom7 { 0, 4, 7, 10 }, m7 { 0, 3, 7, 10 },
        maj7 { 0, 4, 7, 11 }, hd7 { 0, 3, 6, 10 };
    static const std::vector<Progression> list {
        { "I-V-vi-IV", 0, { { 0, M }, { 7, M }, { 9, m }, { 5, M } } },
        { "I-vi-IV-V", 0, { { 0, M }, { 9, m }, { 5, M }, { 7, M } } },
        { "I-IV-I-V", 0, { { 0, M }, { 5, M }, { 0, M }, { 7, M } } },
        { "ii-V-I-I", 0, { { 2, m7 }, { 7, dom7 }, { 0, maj7 }, { 0, maj7 } } },
        { "i-VI-III-VII", 1, { { 0, m }, { 8, M }, { 3, M }, { 10, M } } },
        { "i-VII-VI-V", 1, { { 0, m }, { 10, M }, { 8, M }, { 7, M } } },
        { "i-iv-VII-i", 1, { { 0, m }, { 5, m }, { 10, M }, { 0, m } } },
        { "ii-V-i-i", 1, { { 2, hd7 }, { 7, dom7 }, { 0, m }, { 0, m } } },
    };
    return list;
}

enum Texture
{
    sustained,
    arpeggiated,
    melodic,
    numTextures
};

inline const char* textureName (int t)
{
    static const char* names[] = { "sustained", "arpeggiated", "melodic" };
    return names[t];
}

enum Timbre
{
    piano,   // bright, decaying
    strings, // bright, sustained
    reed,    // odd harmonics
    flute,   // mellow
    numTimbres
};

inline const char* timbreName (int t)
{
    static const char* names[] = { "piano", "strings", "reed", "flute" };
    return names[t];
}

struct Item
{
    int progression = 0;
    int rotation = 0; // index of the chord the audio starts on
    int tonic = 0;    // 0..11, C = 0
    int texture = sustained;
    int timbre = piano;
    double cents = 0.0; // concert pitch relative to 440 Hz
    double bpm = 120.0;
    int chordBeats = 4;

    int mode() const { return progressions()[(size_t) progression].mode; }
    double a4() const { return 440.0 * std::pow (2.0, cents / 1200.0); }
    double barSeconds() const { return 4.0 * 60.0 / bpm; }
    // Where the audio starts on the host's timeline, in bars: the loop sits
    // on the timeline with its first chord at the song's first bar, and the
    // user started listening at the rotation's chord.
    double startBars() const { return rotation * chordBeats / 4.0; }
};

namespace detail
{
inline float partial (int timbre, int h)
{
    switch (timbre)
    {
        case piano: return 1.0f / (float) h;
        case strings: return 1.0f / (float) h;
        case reed: return (h % 2 == 1) ? 1.0f / (float) h : 0.08f / (float) h;
        default: return 1.0f / (float) (h * h);
    }
}

// Adds one partial from frame `start` for `length` frames: a sine at f
// starting at `phase`, with linear attack and release ramps (in frames) and a
// decay factor per frame. A phasor recursion, renormalised every 1024 frames,
// keeps it cheap and accurate for a few seconds.
inline void addPartial (std::vector<float>& out, size_t start, size_t length, double f, double rate, double amp,
                        double decay, double phase, double attack, double release)
{
    const double w = 2.0 * M_PI * f / rate;
    const double c = std::cos (w), s = std::sin (w);
    double re = std::cos (phase), im = std::sin (phase), env = 1.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double e = env * std::min (1.0, std::min ((double) i / attack, (double) (length - i) / release));
        out[start + i] += (float) (amp * e * im);
        const double nre = re * c - im * s;
        im = re * s + im * c;
        re = nre;
        env *= decay;
        if ((i & 1023) == 1023)
        {
            const double mag = std::sqrt (re * re + im * im);
            re /= mag;
            im /= mag;
        }
    }
}

// Adds one note (MIDI number, may be fractional through the tuning) from
// frame `start` for `length` frames.
inline void addNote (std::vector<float>& out, double rate, int timbre, double a4, int midi, size_t start, size_t length, double gain)
{
    if (start >= out.size())
        return;
    length = std::min (length, out.size() - start);
    const double f0 = a4 * std::pow (2.0, (midi - 69) / 12.0);
    const double attack = 0.01 * rate, release = 0.03 * rate;
    for (int h = 1; h <= 8; ++h)
    {
        const double f = f0 * h;
        if (f > 0.45 * rate)
            break;
        const double decay = timbre == piano ? std::exp (-(1.5 + 0.4 * h) / rate) : 1.0;
        addPartial (out, start, length, f, rate, gain * partial (timbre, h), decay, 0.0, attack, release);
    }
}

inline int scaleDegreeSemitones (int mode, int degree)
{
    static const int major[7] = { 0, 2, 4, 5, 7, 9, 11 };
    static const int minor[7] = { 0, 2, 3, 5, 7, 8, 10 };
    const int octave = (int) std::floor (degree / 7.0);
    const int d = degree - octave * 7;
    return octave * 12 + (mode == 0 ? major[d] : minor[d]);
}
} // namespace detail

// Renders `seconds` of the item at `rate` Hz, mono, peak around -6 dBFS.
inline std::vector<float> render (const Item& item, double rate, double seconds)
{
    const Progression& p = progressions()[(size_t) item.progression];
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    const double beat = 60.0 / item.bpm;
    const size_t chordFrames = (size_t) (item.chordBeats * beat * rate);
    const size_t eighth = (size_t) (beat * 0.5 * rate);
    const int base = 60 + (item.tonic > 5 ? item.tonic - 12 : item.tonic); // tonic near middle C
    const double a4 = item.a4();
    uint32_t noise = (uint32_t) (item.tonic * 7919 + item.progression * 104729 + item.rotation * 31 + item.texture * 17);
    const auto rnd = [&noise] { noise = noise * 1664525u + 1013904223u; return (int) (noise >> 16); };

    for (size_t c = 0; c * chordFrames < out.size(); ++c)
    {
        const Chord& chord = p.chords[(c + (size_t) item.rotation) % p.chords.size()];
        const size_t start = c * chordFrames;
        const int root = base + chord.root - (chord.root > 6 ? 12 : 0);
        // Bass: the chord's root an octave below, held.
        detail::addNote (out, rate, item.timbre, a4, root - 12, start, chordFrames, 0.05);
        switch (item.texture)
        {
            case sustained:
                for (int iv : chord.intervals)
                    detail::addNote (out, rate, item.timbre, a4, root + iv, start, chordFrames, 0.035);
                break;
            case arpeggiated:
            {
                const size_t steps = chordFrames / eighth;
                for (size_t k = 0; k < steps; ++k)
                {
                    const size_t n = chord.intervals.size();
                    const size_t idx = k % (2 * n - 2 > 0 ? 2 * n - 2 : 1);
                    const size_t note = idx < n ? idx : 2 * n - 2 - idx;
                    detail::addNote (out, rate, item.timbre, a4, root + chord.intervals[note], start + k * eighth, 2 * eighth, 0.05);
                }
                break;
            }
            default:
            {
                // A melody of eighths: chord tones on the beats, scale steps
                // between them, in the key's scale (natural minor in minor).
                const size_t steps = chordFrames / eighth;
                int degreeOfRoot = 0;
                for (int d = 0; d < 7; ++d)
                    if (detail::scaleDegreeSemitones (p.mode, d) == ((chord.root % 12) + 12) % 12)
                        degreeOfRoot = d;
                for (size_t k = 0; k < steps; ++k)
                {
                    int note;
                    if (k % 2 == 0)
                        note = root + 12 + chord.intervals[(size_t) rnd() % chord.intervals.size()];
                    else
                        note = base + 12 + detail::scaleDegreeSemitones (p.mode, degreeOfRoot + (rnd() % 5) - 1);
                    detail::addNote (out, rate, item.timbre, a4, note, start + k * eighth, eighth, 0.06);
                }
                break;
            }
        }
    }
    return out;
}

// Weighted key score: 1 same key, 0.5 a fifth away in the same mode, 0.3
// relative, 0.2 parallel, else 0.
inline double weightedScore (int tonic, int mode, int refTonic, int refMode)
{
    if (tonic < 0)
        return 0.0;
    if (tonic == refTonic && mode == refMode)
        return 1.0;
    if (mode == refMode && (tonic == (refTonic + 7) % 12 || tonic == (refTonic + 5) % 12))
        return 0.5;
    const int relative = refMode == 0 ? (refTonic + 9) % 12 : (refTonic + 3) % 12;
    if (mode != refMode && tonic == relative)
        return 0.3;
    if (mode != refMode && tonic == refTonic)
        return 0.2;
    return 0.0;
}

// The benchmark's item list: every progression, every rotation, every
// texture, in two keys each; timbre, tuning, tempo and harmonic rhythm vary
// from item to item.
inline std::vector<Item> benchmarkItems()
{
    static const double centsChoices[] = { 0.0, 0.0, 40.0, -40.0, 25.0, -15.0 };
    static const double bpmChoices[] = { 96.0, 108.0, 120.0, 132.0, 144.0 };
    std::mt19937 pick (2024); // raw draws only: the same list on every platform
    std::vector<Item> items;
    for (int p = 0; p < (int) progressions().size(); ++p)
        for (int r = 0; r < 4; ++r)
            for (int t = 0; t < numTextures; ++t)
                for (int k = 0; k < 2; ++k)
                {
                    Item item;
                    item.progression = p;
                    item.rotation = r;
                    item.texture = t;
                    item.tonic = (int) (pick() % 12);
                    item.timbre = (int) (pick() % numTimbres);
                    item.cents = centsChoices[pick() % 6];
                    item.bpm = bpmChoices[pick() % 5];
                    item.chordBeats = (pick() % 3 == 0) ? 2 : 4;
                    items.push_back (item);
                }
    return items;
}
// Separate material, for checking that what the detector does well on the
// loops above also holds on other music: random progressions in a key, made
// the way songs are (a phrase of four or eight chords that starts on the
// tonic, moves by harmonic function and closes with a cadence), looped and
// started at a random chord; voiced around a register that does not follow
// the tonic, with inversions and sevenths; pads, strummed chords, a moving
// bass line under a melody, or a melody over a quiet pad; five other
// instruments, a soft drum hit on every beat, 70 to 160 bpm, detuned by up to
// +/-45 cents. In minor the dominant is often major (harmonic minor).
struct SongItem
{
    int tonic = 0;
    int mode = 0;
    std::vector<std::vector<int>> chords; // semitones above the tonic, root first
    int start = 0;                        // chord the audio starts on
    double bpm = 120.0;
    int chordsPerBar = 1;
    int texture = 0; // 0 pad, 1 strummed, 2 bass line and melody, 3 melody over a pad
    int instrument = 0;
    double cents = 0.0;
    bool inversions = false;
    uint32_t rngStart = 0;

    double barSeconds() const { return 4.0 * 60.0 / bpm; }
};

inline const char* songTextureName (int t)
{
    static const char* names[] = { "pad", "strummed", "bass and melody", "melody over pad" };
    return names[t];
}

namespace detail
{
// Instruments of the separate material: 0 organ, 1 saw-like synth, 2
// electric piano (slightly inharmonic, decaying), 3 plucked string, 4
// clarinet-like (odd harmonics).
inline void addSongNote (std::vector<float>& out, double rate, int instrument, double a4, int midi, size_t start,
                         size_t length, double gain)
{
    if (start >= out.size())
        return;
    length = std::min (length, out.size() - start);
    const double f0 = a4 * std::pow (2.0, (midi - 69) / 12.0);
    const int harmonics[] = { 10, 12, 7, 9, 9 };
    for (int h = 1; h <= harmonics[instrument]; ++h)
    {
        const double f = f0 * h * (instrument == 2 ? std::sqrt (1.0 + 0.0004 * h * h) : 1.0);
        if (f > 0.45 * rate)
            break;
        double amp = 1.0 / h;
        if (instrument == 0)
            amp = 0.6;
        else if (instrument == 2)
            amp = (h == 1 ? 1.0 : 1.5) / (h * h);
        else if (instrument == 4 && h % 2 == 0)
            amp = 0.2 / h;
        amp *= gain;
        const double decay = instrument == 2 ? std::exp (-(2.0 + 0.8 * h) / rate)
                           : instrument == 3 ? std::exp (-(4.0 + 1.5 * h) / rate)
                                             : 1.0;
        addPartial (out, start, length, f, rate, amp, decay, 0.3 * h, 0.005 * rate, 0.04 * rate);
    }
}

// The chord on a scale degree (0-based) of the mode: a triad, or a seventh
// chord; in minor the dominant may take the raised leading tone.
inline std::vector<int> degreeChord (int mode, int degree, bool majorDominant, bool seventh)
{
    std::vector<int> pcs;
    for (int k = 0; k < (seventh ? 4 : 3); ++k)
        pcs.push_back (scaleDegreeSemitones (mode, degree + 2 * k));
    if (mode == 1 && degree == 4 && majorDominant)
        pcs[1] += 1;
    return pcs;
}
} // namespace detail

inline std::vector<SongItem> songItems (int count, uint32_t rngStart)
{
    // Where each degree's chord commonly goes next (repeats weight a choice).
    static const std::vector<std::vector<int>> nextInMajor { { 3, 4, 5, 1, 3, 5 }, { 4, 4, 6 }, { 5, 3 }, { 4, 0, 1, 4 },
                                                             { 0, 5, 0 }, { 3, 1, 3 }, { 0 } };
    static const std::vector<std::vector<int>> nextInMinor { { 3, 5, 6, 2, 5, 3 }, { 4, 4 }, { 5, 3 }, { 4, 6, 0, 4 },
                                                             { 0, 5 }, { 6, 3, 1 }, { 2, 0, 2 } };
    std::mt19937 g (rngStart); // raw draws only: the same list on every platform
    const auto draw = [&g] (int n) { return (int) (g() % (uint32_t) n); };
    std::vector<SongItem> items;
    for (int n = 0; n < count; ++n)
    {
        SongItem item;
        item.tonic = draw (12);
        item.mode = draw (2);
        item.bpm = 70.0 + draw (91);
        item.chordsPerBar = 1 + draw (2);
        item.texture = draw (4);
        item.instrument = draw (5);
        item.cents = (double) (draw (91) - 45);
        item.inversions = draw (2) == 1;
        item.rngStart = g();
        const int length = draw (2) ? 4 : 8;
        const auto& next = item.mode == 0 ? nextInMajor : nextInMinor;
        std::vector<int> degrees { 0 };
        while ((int) degrees.size() < length - 2)
        {
            const auto& choices = next[(size_t) degrees.back()];
            degrees.push_back (choices[(size_t) draw ((int) choices.size())]);
        }
        // Cadence: V-I or IV-I in major; V-i or VII-i in minor.
        degrees.push_back (draw (3) == 0 ? (item.mode == 0 ? 3 : 6) : 4);
        degrees.push_back (0);
        const bool majorDominant = item.mode == 1 && draw (3) != 0;
        for (int d : degrees)
            item.chords.push_back (detail::degreeChord (item.mode, d, majorDominant, draw (4) == 0));
        item.start = draw (length);
        items.push_back (item);
    }
    return items;
}

inline std::vector<float> render (const SongItem& item, double rate, double seconds)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    const double a4 = 440.0 * std::pow (2.0, item.cents / 1200.0);
    const double beat = 60.0 / item.bpm;
    const size_t chordFrames = (size_t) (4.0 / item.chordsPerBar * beat * rate);
    const size_t eighth = (size_t) (beat * 0.5 * rate), quarter = 2 * eighth;
    uint32_t state = item.rngStart;
    const auto rnd = [&state] { state = state * 1103515245u + 12345u; return (int) ((state >> 16) & 0x7fff); };
    const auto near = [] (int pc, int low) { return low + ((pc - low) % 12 + 12) % 12; }; // lowest MIDI note >= low
    const int centre = 52 + rnd() % 12; // register of the voicing, whatever the key
    const int inst = item.instrument;

    for (size_t c = 0; c * chordFrames < out.size(); ++c)
    {
        const std::vector<int>& chord = item.chords[(c + (size_t) item.start) % item.chords.size()];
        const size_t start = c * chordFrames;
        int bassPc = (item.tonic + chord[0]) % 12;
        if (item.inversions && rnd() % 4 == 0)
            bassPc = (item.tonic + chord[(size_t) (1 + rnd() % 2)]) % 12;
        const int bass = near (bassPc, 40);
        std::vector<int> voicing;
        for (int iv : chord)
            voicing.push_back (near (item.tonic + iv, centre - 6));
        if (rnd() % 2)
            voicing.push_back (voicing[0] + 12);
        const auto melodyNote = [&] (bool chordTone) {
            const int pc = chordTone ? item.tonic + chord[(size_t) rnd() % chord.size()]
                                     : item.tonic + detail::scaleDegreeSemitones (item.mode, rnd() % 7);
            return near (pc, centre + 12);
        };
        switch (item.texture)
        {
            case 0:
                detail::addSongNote (out, rate, inst, a4, bass, start, chordFrames, 0.06);
                for (int m : voicing)
                    detail::addSongNote (out, rate, inst, a4, m, start, chordFrames, 0.03);
                break;
            case 1:
                detail::addSongNote (out, rate, inst == 0 ? 1 : inst, a4, bass, start, chordFrames, 0.06);
                for (size_t k = 0; k * quarter < chordFrames; ++k)
                    for (size_t j = 0; j < voicing.size(); ++j)
                        detail::addSongNote (out, rate, 3, a4, voicing[j], start + k * quarter + j * (size_t) (0.012 * rate),
                                             quarter, 0.03);
                break;
            case 2:
                for (size_t k = 0; k * eighth < chordFrames; ++k)
                {
                    const int step = k % 4 == 2 ? 7 : (k % 4 == 3 ? 12 : 0); // root, root, fifth, octave
                    detail::addSongNote (out, rate, 1, a4, bass + step, start + k * eighth, eighth, 0.05);
                    detail::addSongNote (out, rate, inst, a4, melodyNote (k % 2 == 0), start + k * eighth, eighth, 0.05);
                }
                break;
            default:
                detail::addSongNote (out, rate, 0, a4, bass, start, chordFrames, 0.05);
                for (int m : voicing)
                    detail::addSongNote (out, rate, 4, a4, m, start, chordFrames, 0.015);
                for (size_t k = 0; k * quarter < chordFrames; ++k)
                    detail::addSongNote (out, rate, inst, a4, melodyNote (rnd() % 3 != 0), start + k * quarter, quarter, 0.05);
                break;
        }
        // A soft noise hit on every beat.
        const size_t beatFrames = (size_t) (beat * rate), hit = (size_t) (0.05 * rate);
        for (size_t b = start; b < start + chordFrames && b < out.size(); b += beatFrames)
            for (size_t i = 0; i < hit && b + i < out.size(); ++i)
                out[b + i] += 0.02f * (float) ((rnd() % 2001 - 1000) / 1000.0) * (float) std::exp (-(double) i / (0.01 * rate));
    }
    return out;
}
} // namespace keymaterial
