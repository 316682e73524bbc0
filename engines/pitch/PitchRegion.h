#pragma once

// The pitch-region table: one band of a semitone around the nominal frequency
// of every pitch class in every octave, with the frequency ratio that the
// class's offset asks for and the class's enable flag.
//
// Threading: buildPitchRegions runs on the audio thread (inside the engine's
// process call); it writes only into the caller's storage, allocates nothing
// and takes no lock.

struct PitchRegion
{
    float centre = 0.0f; // nominal frequency of the class in this octave, Hz
    float lower = 0.0f;  // centre * 2^(-1/24)
    float upper = 0.0f;  // centre * 2^(1/24)
    float ratio = 0.0f;  // 2^(offset/12) * outputReference / inputReference
    bool active = false; // the pitch class's enable flag
};

// What one rebuild of the table produced.
struct PitchRegionBuild
{
    int count = 0;            // meaningful records written
    float globalRatio = 1.0f; // ratio of the mean offset (all twelve classes)
    bool installable = false; // every record passed the band-width check
};

// The ratio for a frequency f inside region r: the class's own ratio, with f
// drawn towards the region's centre by correctionAmount (0..1) when the class
// is enabled.
inline float regionTargetRatio (const PitchRegion& r, float f, float correctionAmount)
{
    const float active = r.active ? 1.0f : 0.0f;
    return r.ratio * ((r.centre / f - 1.0f) * correctionAmount * active + 1.0f);
}

// Highest nominal frequency that still gets a region, Hz, and the octaves
// the table spans from C1 to reach it. The table reaches far above the
// highest tracked fundamental, so that the upper partials of a note still
// find a region.
constexpr float kPitchRegionTop = 16000.0f;
constexpr int kPitchRegionOctaves = 10;

// Rebuilds the table into out (room for capacity records; the engine passes
// 12 * octaves). offsets and active hold twelve entries each, index 0 = C.
// A non-finite offset counts as 0 semitones so that it can never turn into a
// non-finite ratio. tolerance is the band-width check in cents (the engine's
// vibrato threshold). Records are ordered by pitch class, then octave.
PitchRegionBuild buildPitchRegions (const float* offsets, const bool* active,
                                    float inputReference, float outputReference,
                                    int octaves, float toleranceCents,
                                    PitchRegion* out, int capacity);
