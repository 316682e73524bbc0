// The pitch mapping: for each of the twelve source degrees (counted from the
// root) the target degree 0..11 and whether the degree is corrected at all.
//
// The whole value is one 64-bit word (four bits per target, twelve active
// bits), so it can be copied and shared between the audio thread and the
// message thread as a lock-free std::atomic<DegreeMapping>. Every operation
// is noexcept, allocates nothing and takes no lock. Out-of-range degrees get
// neutral answers (target -1, inactive) and are never stored.
#pragma once

#include <bitset>
#include <cstdint>

namespace vantrel::melvane
{
class DegreeMapping
{
public:
    // The identity: every degree maps to itself and all twelve are active.
    constexpr DegreeMapping() noexcept : bits (identityBits()) {}

    // Target of the source degree; -1 outside 0..11.
    constexpr int getTarget (int source) const noexcept
    {
        return isDegree (source) ? (int) ((bits >> (source * 4)) & 0xFu) : -1;
    }

    // Whether the source degree is corrected; false outside 0..11.
    constexpr bool isActive (int source) const noexcept
    {
        return isDegree (source) && ((bits >> (activeShift + source)) & 1u) != 0;
    }

    // Stores the target only when source and target are both in 0..11.
    constexpr void setTarget (int source, int target) noexcept
    {
        if (! isDegree (source) || ! isDegree (target))
            return;
        const int shift = source * 4;
        bits = (bits & ~(std::uint64_t (0xF) << shift)) | (std::uint64_t (target) << shift);
    }

    // Sets or clears the active bit of the source degree; nothing outside 0..11.
    constexpr void setActive (int source, bool active) noexcept
    {
        if (! isDegree (source))
            return;
        const auto bit = std::uint64_t (1) << (activeShift + source);
        bits = active ? (bits | bit) : (bits & ~bit);
    }

    // Activates the source degree and stores the target when it is in 0..11.
    constexpr void setTargetAndActivate (int source, int target) noexcept
    {
        if (! isDegree (source))
            return;
        setTarget (source, target);
        setActive (source, true);
    }

    // The lowest active source degree that maps to the target, or -1.
    constexpr int findSource (int target) const noexcept
    {
        for (int source = 0; source < 12; ++source)
            if (isActive (source) && getTarget (source) == target)
                return source;
        return -1;
    }

    std::bitset<12> getActiveSet() const noexcept
    {
        return std::bitset<12> ((unsigned long long) ((bits >> activeShift) & 0xFFFu));
    }

    void setActiveSet (const std::bitset<12>& active) noexcept
    {
        bits = (bits & ~(std::uint64_t (0xFFF) << activeShift))
             | (std::uint64_t (active.to_ulong()) << activeShift);
    }

    // Equal when all twelve targets and the active set are equal.
    constexpr bool operator== (const DegreeMapping& other) const noexcept { return bits == other.bits; }
    constexpr bool operator!= (const DegreeMapping& other) const noexcept { return bits != other.bits; }

private:
    static constexpr int activeShift = 48;

    static constexpr bool isDegree (int v) noexcept { return v >= 0 && v < 12; }

    static constexpr std::uint64_t identityBits() noexcept
    {
        std::uint64_t b = std::uint64_t (0xFFF) << activeShift;
        for (int i = 0; i < 12; ++i)
            b |= std::uint64_t (i) << (i * 4);
        return b;
    }

    std::uint64_t bits;
};

static_assert (sizeof (DegreeMapping) == 8, "a mapping must fit in one 64-bit word");
} // namespace vantrel::melvane
