// Intervals: a diatonic number (unison, second, ...) with a size in
// semitones. No range is enforced; a negative number is a descending
// interval.
//
// Threads: immutable value; no allocation, no locks (real-time safe).
#pragma once

#include <cstdint>

namespace vantrel
{
namespace MusicTheory
{

class Interval
{
public:
    class Number
    {
    public:
        explicit Number (std::int32_t iNumber) noexcept : number (iNumber) {}
        virtual ~Number();

        Number (const Number&) = default;
        Number& operator= (const Number&) = default;

        std::int32_t getValue() const noexcept { return number; }

        /** Letter distance: number - 1 for a positive number, number + 1 for
            a negative one, 0 for 0. */
        std::int32_t getNumSteps() const noexcept;

        static const Number none, unison, second, third, fourth, fifth, sixth, seventh,
            octave, ninth, tenth, eleventh, twelfth, thirteenth;

    private:
        std::int32_t number;
    };

    Interval (const Number& iNumber, std::int32_t iNumSemitones) noexcept
        : number (iNumber), numSemitones (iNumSemitones) {}
    virtual ~Interval();

    Interval (const Interval&) = default;
    Interval& operator= (const Interval&) = default;

    Number getNumber() const noexcept { return number; }
    std::int32_t getNumSemitones() const noexcept { return numSemitones; }

    /** Same number and same size. */
    bool operator== (const Interval& other) const noexcept;
    bool operator!= (const Interval& other) const noexcept { return ! (*this == other); }
    /** Compare the sizes in semitones alone. */
    bool operator< (const Interval& other) const noexcept;
    bool operator<= (const Interval& other) const noexcept;

    static const Interval unison, minorSecond, majorSecond, minorThird, majorThird,
        diminishedFourth, perfectFourth, augmentedFourth, diminishedFifth, perfectFifth,
        augmentedFifth, minorSixth, majorSixth, diminishedSeventh, minorSeventh, majorSeventh,
        perfectOctave, minorNinth, majorNinth, perfectEleventh, augmentedEleventh,
        minorThirteenth, majorThirteenth;

private:
    Number number;
    std::int32_t numSemitones;
};

} // namespace MusicTheory
} // namespace vantrel
