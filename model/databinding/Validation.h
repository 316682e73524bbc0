// What a binding accepts. A validation never changes a value; for a rejected
// value it may propose a replacement (applied by some providers, never by the
// binding itself). All operations are pure functions of the fields and safe on
// any thread.
#pragma once

#include "model/databinding/ValidationResult.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel
{
template <typename T>
class Validation
{
public:
    virtual ~Validation() = default;
    virtual ValidationResult<T> validate (const T& value) const = 0;
    // A short text of what is accepted.
    virtual std::string describe() const = 0;
};

// Accepts every value.
template <typename T>
class DefaultValidation : public Validation<T>
{
public:
    ValidationResult<T> validate (const T&) const override { return ValidationResult<T>::accepted(); }
    std::string describe() const override { return {}; }
};

// Accepts minimum..maximum. mode says what is proposed for a rejected value:
// 0 nothing, 1 the nearer bound (clamp), anything else the opposite bound
// (wrap; not a modulo: -5 with 0..11 proposes 11, 17 proposes 0).
// A not-a-number float is rejected without a proposal, so it never reaches a
// binding (and from there the audio path).
template <typename T>
class MinMaxValidation : public Validation<T>
{
    static_assert (std::is_same_v<T, int> || std::is_same_v<T, float>,
                   "range validations exist for int and float");

public:
    enum Mode { noProposal = 0, clamp = 1, wrap = 2 };

    MinMaxValidation (T minimumIn, T maximumIn, int modeIn)
        : minimum (minimumIn), maximum (maximumIn), mode (modeIn) {}

    ValidationResult<T> validate (const T& v) const override
    {
        if constexpr (std::is_floating_point_v<T>)
            if (std::isnan (v))
                return ValidationResult<T>::rejected();

        if (v < minimum)
            return mode == noProposal ? ValidationResult<T>::rejected()
                                      : ValidationResult<T>::rejectedWith (mode == clamp ? minimum : maximum);
        if (v > maximum)
            return mode == noProposal ? ValidationResult<T>::rejected()
                                      : ValidationResult<T>::rejectedWith (mode == clamp ? maximum : minimum);
        return ValidationResult<T>::accepted();
    }

    std::string describe() const override
    {
        std::ostringstream os;
        os.imbue (std::locale::classic());
        os << std::fixed << std::setprecision (3) << "min " << minimum << ", max " << maximum;
        return os.str();
    }

    T getMinimum() const { return minimum; }
    T getMaximum() const { return maximum; }
    int getMode() const { return mode; }

private:
    T minimum;
    T maximum;
    int mode;
};

// Accepts the values of a list; each value carries the text a combo box shows
// for it. A rejected value gets the nearest allowed value as proposal (the
// earlier entry on a tie; 0 with an empty list).
class AllowedValuesValidation : public Validation<int>
{
public:
    using Entry = std::pair<int, std::string>;

    explicit AllowedValuesValidation (std::vector<Entry> values)
        : allowedValues (std::move (values)), proposeAllowedValue (true) {}

    ValidationResult<int> validate (const int& v) const override
    {
        const Entry* nearest = nullptr;
        long long nearestDistance = 0;
        for (const auto& entry : allowedValues)
        {
            if (entry.first == v)
                return ValidationResult<int>::accepted();
            const auto distance = std::llabs ((long long) entry.first - (long long) v);
            if (nearest == nullptr || distance < nearestDistance)
            {
                nearest = &entry;
                nearestDistance = distance;
            }
        }
        if (! proposeAllowedValue)
            return ValidationResult<int>::rejected();
        return ValidationResult<int>::rejectedWith (nearest != nullptr ? nearest->first : 0);
    }

    std::string describe() const override { return {}; }

    // The accepted values in display order, with their texts.
    const std::vector<Entry>& getAllowedValues() const { return allowedValues; }

private:
    std::vector<Entry> allowedValues;
    bool proposeAllowedValue;
};
} // namespace vantrel
