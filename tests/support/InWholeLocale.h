// The whole locale of this thread (every category: numbers, character
// classes, case), as a host that calls setlocale (LC_ALL, "") has it, for
// as long as this lives; optionally the program's global C++ locale too
// (what iostreams read and write with unless told otherwise). isSet() is
// false when the locale is not installed (scripts/setup.sh generates the
// ones the tests use).
#pragma once

#include <clocale>
#include <locale.h>
#include <locale>
#include <optional>
#include <stdexcept>

namespace testsupport
{
class InWholeLocale
{
public:
    explicit InWholeLocale (const char* name, bool alsoGlobalCppLocale = false)
        : made (newlocale (LC_ALL_MASK, name, (locale_t) 0)),
          previous (made != (locale_t) 0 ? uselocale (made) : (locale_t) 0)
    {
        if (made != (locale_t) 0 && alsoGlobalCppLocale)
        {
            try
            {
                previousCpp = std::locale::global (std::locale (name));
            }
            catch (const std::runtime_error&)
            {
            }
        }
    }

    ~InWholeLocale()
    {
        if (previousCpp.has_value())
            std::locale::global (*previousCpp);
        if (made != (locale_t) 0)
        {
            uselocale (previous);
            freelocale (made);
        }
    }

    InWholeLocale (const InWholeLocale&) = delete;
    InWholeLocale& operator= (const InWholeLocale&) = delete;

    bool isSet() const noexcept { return made != (locale_t) 0; }
    locale_t get() const noexcept { return made; }

private:
    const locale_t made;
    const locale_t previous;
    std::optional<std::locale> previousCpp;
};

// The locales every locale test runs in: the C locale of a host that sets
// none, a UTF-8 one of the usual kind, and a Turkic one (decimal comma;
// 'i' and 'I' are not one letter).
inline constexpr const char* everyTestLocale[] = { "C", "en_US.UTF-8", "tr_TR.UTF-8" };
} // namespace testsupport
