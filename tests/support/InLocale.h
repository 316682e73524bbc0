// The character locale of this thread (what the framework's comparison of
// keys uses), for as long as it lives; made from the installed locale data,
// nothing generated. isSet() is false when the data is not installed.
#pragma once

#include <clocale>
#include <locale.h>

namespace testsupport
{
class InLocale
{
public:
    explicit InLocale (const char* name)
        : made (newlocale (LC_CTYPE_MASK, name, (locale_t) 0)), previous (made != (locale_t) 0 ? uselocale (made) : (locale_t) 0) {}
    ~InLocale()
    {
        if (made != (locale_t) 0)
        {
            uselocale (previous);
            freelocale (made);
        }
    }
    InLocale (const InLocale&) = delete;
    InLocale& operator= (const InLocale&) = delete;

    bool isSet() const noexcept { return made != (locale_t) 0; }

private:
    const locale_t made;
    const locale_t previous;
};
} // namespace testsupport
