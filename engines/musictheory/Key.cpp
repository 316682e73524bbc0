/*
 * Finds the relative key: a major key moves its tonic down a minor third to minor, and other types
 * move it up to major.
 */
#include "engines/musictheory/Key.h"

namespace vantrel
{
namespace MusicTheory
{

Key::~Key() = default;

Key Key::getRelativeKey() const
{
    if (keyType == KeyType::major)
        return Key (tonic - Interval::minorThird, KeyType::minor);
    return Key (tonic + Interval::minorThird, KeyType::major);
}

} // namespace MusicTheory
} // namespace vantrel
