// Scale-degree numerals: a degree (1 to 7) with its distance in semitones
// (0 to 11) above the tonic, e.g. flatIII = (3, 3).
//
// Threads: immutable value; no allocation, no locks (real-time safe) except
// when an error is thrown.
#pragma once

#include <cstdint>

namespace vantrel
{
namespace MusicTheory
{

class Numeral
{
public:
    class Degree
    {
    public:
        /** 1 to 7; anything else throws OutOfRangeException for argument "iDegree". */
        explicit Degree (std::int32_t iDegree);

        std::int32_t getValue() const noexcept { return degree; }

        bool operator== (const Degree& other) const noexcept { return degree == other.degree; }
        bool operator!= (const Degree& other) const noexcept { return degree != other.degree; }

        static const Degree first, second, third, fourth, fifth, sixth, seventh;

    private:
        std::int32_t degree;
    };

    /** iNumSemitones: 0 to 11; anything else throws OutOfRangeException for
        argument "iNumSemitones". */
    Numeral (const Degree& iDegree, std::int32_t iNumSemitones);
    virtual ~Numeral();

    Numeral (const Numeral&) = default;
    Numeral& operator= (const Numeral&) = default;

    const Degree& getDegree() const noexcept { return degree; }
    std::int32_t getNumSemitones() const noexcept { return numSemitones; }

    /** Same degree and same semitones. */
    bool operator== (const Numeral& other) const noexcept
    {
        return degree == other.degree && numSemitones == other.numSemitones;
    }
    bool operator!= (const Numeral& other) const noexcept { return ! (*this == other); }

    static const Numeral I, flatII, II, flatIII, III, IV, sharpIV, flatV, V, flatVI, VI, flatVII, VII;

private:
    Degree degree;
    std::int32_t numSemitones;
};

} // namespace MusicTheory
} // namespace vantrel
