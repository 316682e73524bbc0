/*
 * Builds and validates scales. The base constructor copies the name and the numerals, then rejects
 * duplicates and any numerals whose semitones do not strictly rise. Each derived constructor then
 * checks, position by position, that the numerals carry the degrees its kind needs. Equality
 * compares the numerals as sets of equal size and ignores both names and order. getNumeral checks
 * its index against the bounds.
 */
#include "engines/musictheory/Scale.h"

#include "engines/musictheory/Exceptions.h"

#include <algorithm>

namespace vantrel
{
namespace MusicTheory
{

namespace
{
void validateNumerals (const std::vector<Numeral>& numerals)
{
    for (std::size_t i = 0; i < numerals.size(); ++i)
    {
        // Each numeral is counted across the whole list, so a duplicate is caught at its first
        // occurrence, before the ordering check for that index.
        if (std::count (numerals.begin(), numerals.end(), numerals[i]) != 1)
            throw InvalidArgumentException ("numerals", "'numerals' contains multiple instances of the same numeral");

        // Comparing each numeral with the one before enforces strict ascent, so two numerals with
        // equal semitones also fail.
        if (i > 0 && numerals[i].getNumSemitones() <= numerals[i - 1].getNumSemitones())
            throw InvalidArgumentException ("numerals", "'numerals' must be sorted in ascending order");
    }
}

template <std::size_t N>
void requireDegrees (const Scale& scale, const std::array<const Numeral::Degree*, N>& degrees)
{
    // The derived constructors pass exactly N numerals, so getNumeral stays in range here. A
    // degree mismatch throws an InvalidArgumentException that carries no argument details.
    for (std::size_t i = 0; i < N; ++i)
        if (scale.getNumeral (static_cast<std::int32_t> (i)).getDegree() != *degrees[i])
            throw InvalidArgumentException();
}
} // namespace

Scale::Scale (const std::string& iName, const std::vector<Numeral>& iNumerals)
    : name (iName), numerals (iNumerals)
{
    validateNumerals (numerals);
}

Scale::~Scale() = default;

bool Scale::operator== (const Scale& other) const
{
    if (numerals.size() != other.numerals.size())
        return false;

    // Both scales passed the duplicate check and have equal sizes. So if every numeral of other is
    // found here, the two hold the same set, whatever the order.
    for (const auto& numeral : other.numerals)
        if (std::find (numerals.begin(), numerals.end(), numeral) == numerals.end())
            return false;

    return true;
}

const Numeral& Scale::getNumeral (std::int32_t iIndex) const
{
    if (iIndex < 0 || iIndex >= getNumNumerals())
        throw OutOfRangeException ("iIndex", "");
    return numerals[static_cast<std::size_t> (iIndex)];
}

Mode::Mode (const std::string& iName, Numeral n1, Numeral n2, Numeral n3, Numeral n4,
            Numeral n5, Numeral n6, Numeral n7)
    : Scale (iName, { n1, n2, n3, n4, n5, n6, n7 })
{
    requireDegrees<7> (*this, { &Numeral::Degree::first, &Numeral::Degree::second, &Numeral::Degree::third,
                                &Numeral::Degree::fourth, &Numeral::Degree::fifth, &Numeral::Degree::sixth,
                                &Numeral::Degree::seventh });
}

Mode::~Mode() = default;

DiatonicScale::DiatonicScale (const std::string& iName, Numeral n1, Numeral n2, Numeral n3, Numeral n4,
                              Numeral n5, Numeral n6, Numeral n7)
    : Mode (iName, n1, n2, n3, n4, n5, n6, n7)
{
}

DiatonicScale::~DiatonicScale() = default;

PentatonicScale::PentatonicScale (const std::string& iName, Numeral n1, Numeral n2, Numeral n3, Numeral n4,
                                  Numeral n5)
    : Scale (iName, { n1, n2, n3, n4, n5 })
{
    // The fourth degree is absent, so position 3 must hold the fifth.
    requireDegrees<5> (*this, { &Numeral::Degree::first, &Numeral::Degree::second, &Numeral::Degree::third,
                                &Numeral::Degree::fifth, &Numeral::Degree::sixth });
}

PentatonicScale::~PentatonicScale() = default;

ChromaticScale::ChromaticScale()
    : Scale ("chromatic",
             { Numeral::I, Numeral::flatII, Numeral::II, Numeral::flatIII, Numeral::III, Numeral::IV,
               Numeral::sharpIV, Numeral::V, Numeral::flatVI, Numeral::VI, Numeral::flatVII, Numeral::VII })
{
}

ChromaticScale::~ChromaticScale() = default;

} // namespace MusicTheory
} // namespace vantrel
