// Numbers to text and back through the standard string streams, in the
// classic locale whatever the program's global one: a host that made its
// own locale global (decimal comma, digit grouping) must not change what
// the editor shows or reads.
#pragma once

#include "model/databinding/ValueConverter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <iterator>
#include <list>
#include <locale>
#include <sstream>
#include <string>

namespace vantrel
{
// convert reads one T from the text (leading white space skipped). It fails
// when the read fails (no number, out of T's range) and, when the whole text
// is required, when anything follows the number, white space included.
// convertBack writes the value after prepareStream; it always succeeds.
template <typename T>
class StringConverter : public ValueConverter<std::string, T>
{
public:
    explicit StringConverter (bool wholeTextRequiredIn = true) : wholeTextRequired (wholeTextRequiredIn) {}

    bool convert (const std::string& from, T& to) override
    {
        std::istringstream is (from);
        is.imbue (std::locale::classic());
        T v {};
        is >> v;
        if (is.fail() || is.bad())
            return false;
        if (wholeTextRequired && ! is.eof())
            return false;
        to = v;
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

    bool isWholeTextRequired() const { return wholeTextRequired; }

protected:
    bool wholeTextRequired;
};

// Writes in fixed notation with as many decimals as fit into maxLength
// characters (sign and integer digits counted), at most maxDecimals; with
// showPlusSign a non-zero positive value gets a plus sign.
template <typename T>
class NumericStringConverter : public StringConverter<T>
{
public:
    NumericStringConverter (bool wholeTextRequiredIn, int maxDecimalsIn, bool showPlusSignIn, int maxLengthIn)
        : StringConverter<T> (wholeTextRequiredIn),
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
