// Key types (a name with a diatonic scale) and keys (a tonic with a key type).
//
// Threads: immutable values; any thread may build and use them. Key types
// hold their name and scale on the heap, so building, copying and destroying
// key types and keys allocates and frees: keep them off the audio thread.
#pragma once

#include "engines/musictheory/PitchClass.h"
#include "engines/musictheory/Scale.h"

#include <string>

namespace vantrel
{
namespace MusicTheory
{

struct KeyType
{
    KeyType (const std::string& iName, const DiatonicScale& iScale)
        : name (iName), scale (iScale) {}

    /** Names equal character for character and scales equal by Scale::operator==. */
    bool operator== (const KeyType& other) const { return name == other.name && scale == other.scale; }
    bool operator!= (const KeyType& other) const { return ! (*this == other); }

    std::string name;
    DiatonicScale scale;

    static const KeyType major, minor;
};

class Key
{
public:
    Key (const PitchClass& iTonic, const KeyType& iKeyType)
        : tonic (iTonic), keyType (iKeyType) {}
    virtual ~Key();

    Key (const Key&) = default;
    Key& operator= (const Key&) = default;

    PitchClass getTonic() const { return tonic; }
    const KeyType& getKeyType() const noexcept { return keyType; }

    /** For a key of KeyType::major: the minor key a minor third below;
        for any other key type: the major key a minor third above. Throws
        InvalidOperationException when the tonic's letter is none. */
    Key getRelativeKey() const;

private:
    PitchClass tonic;
    KeyType keyType;
};

} // namespace MusicTheory
} // namespace vantrel
