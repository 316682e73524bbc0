// The letter name of a note: C, D, E, F, G, A, B, or none.
//
// Threads: immutable value; any thread may build and use letters. No
// allocation, no locks (real-time safe) except when an error is thrown.
#pragma once

#include <array>
#include <cstdint>

namespace vantrel
{
namespace MusicTheory
{

class AlphabeticPitchClass
{
public:
    /** Number of letters in the musical alphabet. */
    static constexpr std::int32_t numLetters = 7;

    /** iStaffPosition: -1 for none, 0 to 6 for C to B. Anything else throws
        OutOfRangeException for argument "iStaffPosition". */
    explicit AlphabeticPitchClass (std::int32_t iStaffPosition);
    virtual ~AlphabeticPitchClass();

    AlphabeticPitchClass (const AlphabeticPitchClass&) = default;
    AlphabeticPitchClass& operator= (const AlphabeticPitchClass&) = default;

    /** The letter that many letters higher (lower for negative steps),
        cyclic over the seven letters. Throws InvalidOperationException on
        none. */
    AlphabeticPitchClass operator+ (std::int32_t steps) const;

    /** Semitones above C of the natural note: C 0, D 2, E 4, F 5, G 7,
        A 9, B 11; none -1. */
    std::int32_t getNaturalSemitone() const;

    std::int32_t getStaffPosition() const noexcept { return staffPosition; }
    bool isNone() const noexcept { return staffPosition < 0; }

    static const AlphabeticPitchClass none, C, D, E, F, G, A, B;

    /** none, C, D, E, F, G, A, B. */
    static const std::array<const AlphabeticPitchClass*, 8> all;

private:
    std::int32_t staffPosition;
};

inline bool operator== (const AlphabeticPitchClass& a, const AlphabeticPitchClass& b) noexcept
{
    return a.getStaffPosition() == b.getStaffPosition();
}

inline bool operator!= (const AlphabeticPitchClass& a, const AlphabeticPitchClass& b) noexcept
{
    return ! (a == b);
}

} // namespace MusicTheory
} // namespace vantrel
