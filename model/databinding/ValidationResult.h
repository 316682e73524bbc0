// The outcome of a validation and of every binding setter.
#pragma once

namespace vantrel
{
// valid: the value is accepted. hasCorrection: the validation proposes a
// replacement for a rejected value, held in correction (zero/false otherwise).
template <typename T>
struct ValidationResult
{
    bool valid = true;
    bool hasCorrection = false;
    T correction {};

    static ValidationResult accepted() { return { true, false, T {} }; }
    static ValidationResult rejected() { return { false, false, T {} }; }
    static ValidationResult rejectedWith (T proposal) { return { false, true, proposal }; }

    bool operator== (const ValidationResult& other) const
    {
        return valid == other.valid && hasCorrection == other.hasCorrection
            && correction == other.correction;
    }
};
} // namespace vantrel
