/*
 * Gives a key's short mode name, or an empty string when the key is invalid.
 */
#include "engines/keydetect/ClavorResult.h"

const char* DetectedKey::getModeName() const
{
    if (! isValid())
        return "";
    return mode == kMajor ? "maj" : "min";
}
