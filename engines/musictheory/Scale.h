// Scales: a name with numerals in strictly ascending order of semitones,
// and the kinds the library names (modes, diatonic scales, pentatonic
// scales and the chromatic scale).
//
// Threads: immutable values; any thread may build and use them. Names and
// numeral lists live on the heap, so building, copying and destroying a
// scale allocates and frees: keep them off the audio thread.
#pragma once

#include "engines/musictheory/Numeral.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel
{
namespace MusicTheory
{

class ChromaticScale;

class Scale
{
public:
    /** Copies both, then validates the numerals: none twice, semitones
        strictly ascending (an empty list is valid). Throws
        InvalidArgumentException for argument "numerals" otherwise. */
    Scale (const std::string& iName, const std::vector<Numeral>& iNumerals);
    virtual ~Scale();

    Scale (const Scale&) = default;
    Scale& operator= (const Scale&) = default;

    /** Same count, and every numeral of the other occurs in this one; names
        are ignored. */
    bool operator== (const Scale& other) const;
    bool operator!= (const Scale& other) const { return ! (*this == other); }

    /** Index 0 to count - 1; any other throws OutOfRangeException for
        argument "iIndex". */
    const Numeral& getNumeral (std::int32_t iIndex) const;

    std::int32_t getNumNumerals() const noexcept { return static_cast<std::int32_t> (numerals.size()); }
    const std::string& getName() const noexcept { return name; }
    const std::vector<Numeral>& getNumerals() const noexcept { return numerals; }

    static const ChromaticScale chromatic;

private:
    std::string name;
    std::vector<Numeral> numerals;
};

/** Seven numerals of degrees 1 to 7 in order. */
class Mode : public Scale
{
public:
    /** Throws the scale's InvalidArgumentException for bad numerals, then
        InvalidArgumentException() ("One or more argument was invalid.") when
        the degrees are not 1 to 7 in order. */
    Mode (const std::string& iName, Numeral n1, Numeral n2, Numeral n3, Numeral n4,
          Numeral n5, Numeral n6, Numeral n7);
    ~Mode() override;

    Mode (const Mode&) = default;
    Mode& operator= (const Mode&) = default;

    static const Mode ionian, dorian, phrygian, lydian, mixolydian, aeolian, locrian;
};

/** The scale of a key type. */
class DiatonicScale : public Mode
{
public:
    DiatonicScale (const std::string& iName, Numeral n1, Numeral n2, Numeral n3, Numeral n4,
                   Numeral n5, Numeral n6, Numeral n7);
    ~DiatonicScale() override;

    DiatonicScale (const DiatonicScale&) = default;
    DiatonicScale& operator= (const DiatonicScale&) = default;

    static const DiatonicScale major, minor, harmonicMinor, melodicMinor;

    /** major, minor, harmonicMinor, melodicMinor. */
    static const std::array<const DiatonicScale*, 4> all;
};

/** Five numerals of degrees 1, 2, 3, 5, 6 in order. */
class PentatonicScale : public Scale
{
public:
    PentatonicScale (const std::string& iName, Numeral n1, Numeral n2, Numeral n3, Numeral n4,
                     Numeral n5);
    ~PentatonicScale() override;

    PentatonicScale (const PentatonicScale&) = default;
    PentatonicScale& operator= (const PentatonicScale&) = default;

    static const PentatonicScale major, minor;
};

/** The twelve semitones, the tritone spelled as sharpIV; name "chromatic". */
class ChromaticScale : public Scale
{
public:
    ChromaticScale();
    ~ChromaticScale() override;

    ChromaticScale (const ChromaticScale&) = default;
    ChromaticScale& operator= (const ChromaticScale&) = default;
};

} // namespace MusicTheory
} // namespace vantrel
