// The music-theory value library: letters, spelled pitch classes,
// intervals, pitches, clefs, numerals, scales, modes, key types, keys and
// chords with their named constants. Standard library only.
#pragma once

#include "engines/musictheory/AlphabeticPitchClass.h"
#include "engines/musictheory/Chord.h"
#include "engines/musictheory/Clef.h"
#include "engines/musictheory/Exceptions.h"
#include "engines/musictheory/Interval.h"
#include "engines/musictheory/Key.h"
#include "engines/musictheory/Numeral.h"
#include "engines/musictheory/Pitch.h"
#include "engines/musictheory/PitchClass.h"
#include "engines/musictheory/Scale.h"
#include "engines/musictheory/WrapToRange.h"
