// Numbers to text and back. Text is read by the one rule for typed numbers
// (LocaleFreeText::readTypedNumber: '.' or a single ',' as the decimal sign,
// an exponent allowed, the field's own unit after it, anything else
// refused), whatever the host's locale;
// numbers are written through the standard string streams in the classic
// locale whatever the program's global one: a host that made its own locale
// global (decimal comma, digit grouping) must not change what the editor
// shows or reads.
#pragma once

#include "model/databinding/ValueConverter.h"
#include "model/plugin/LocaleFreeText.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <iterator>
#include <limits>
#include <list>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace vantrel
{
// convert reads one T from the text (white space around it ignored). It
// fails when the text is not a number by that rule, when the number is
// beyond T's range, or, for an integer T, not whole ("12,5" is refused,
// never cut to 12). The field's own unit, if it has one, may follow the
// number ("-1.5 st" in a field of "st"); no other text. convertBack writes
// the value after prepareStream; it always succeeds.
template <typename T>
class StringConverter : public ValueConverter<std::string, T>
{
public:
    explicit StringConverter (std::string unitIn = {}) : unit (std::move (unitIn)) {}

    bool convert (const std::string& from, T& to) override
    {
        const auto read = melvane::LocaleFreeText::readTypedNumber (juce::String::fromUTF8 (from.data(), (int) from.size()),
                                                                    juce::String::fromUTF8 (unit.data(), (int) unit.size()));
        if (! read.has_value())
            return false;
        const double v = *read;
        if constexpr (std::is_integral_v<T>)
        {
            if (v != std::floor (v) || v < (double) std::numeric_limits<T>::lowest()
                || v > (double) std::numeric_limits<T>::max())
                return false;
        }
        else
        {
            if (std::abs (v) > (double) std::numeric_limits<T>::max())
                return false;
        }
        to = (T) v;
        return true;
    }

    bool convertBack (const T& from, std::string& to) override
    {
        std::ostringstream os;
        os.imbue (std::locale::classic());
        prepareStream (os, from);
        os << from;
        to = os.str();
        return true;
    }

    virtual void prepareStream (std::ostream&, const T&) {}

protected:
    std::string unit;
};

// Writes in fixed notation with as many decimals as fit into maxLength
// characters (sign and integer digits counted), at most maxDecimals; with
// showPlusSign a non-zero positive value gets a plus sign. Reads as its
// base, with the unit given.
template <typename T>
class NumericStringConverter : public StringConverter<T>
{
public:
    NumericStringConverter (std::string unitIn, int maxDecimalsIn, bool showPlusSignIn, int maxLengthIn)
        : StringConverter<T> (std::move (unitIn)),
          maxDecimals (maxDecimalsIn), showPlusSign (showPlusSignIn), maxLength (maxLengthIn) {}

    void prepareStream (std::ostream& os, const T& v) override
    {
        const int signWidth = (v < 0 || showPlusSign) ? 2 : 1;
        const double magnitude = std::fabs ((double) v);
        double integerDigitsMinusOne = 0.0;
        if (std::isfinite (magnitude))
            integerDigitsMinusOne = std::floor (std::log10 (std::max (1.0, magnitude)));
        const double wanted = (double) maxLength - (integerDigitsMinusOne + signWidth) - 1.0;
        const int precision = (int) std::clamp (wanted, 0.0, (double) std::max (0, maxDecimals));
        os << std::setprecision (precision);
        if (showPlusSign && v != 0)
            os << std::showpos;
        os << std::fixed;
    }

private:
    int maxDecimals;
    bool showPlusSign;
    int maxLength;
};

// An index to the text at that position and a text to the position of its
// first occurrence.
class StringListConverter : public ValueConverter<int, std::string>
{
public:
    explicit StringListConverter (std::list<std::string> textsIn) : texts (std::move (textsIn)) {}

    bool convert (const int& index, std::string& to) override
    {
        if (index < 0 || (size_t) index >= texts.size())
            return false;
        to = *std::next (texts.begin(), index);
        return true;
    }

    bool convertBack (const std::string& from, int& to) override
    {
        const auto it = std::find (texts.begin(), texts.end(), from);
        if (it == texts.end())
            return false;
        to = (int) std::distance (texts.begin(), it);
        return true;
    }

private:
    std::list<std::string> texts;
};
} // namespace vantrel
