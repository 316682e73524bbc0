// Names that come from files (the keys and tags of the settings file, the
// tags of a state chunk a host hands over), compared without case in one
// way in every host.
//
// The framework compares such names without case through the C library's
// towupper, which follows the host's locale: the C locale changes only
// ASCII, a UTF-8 locale every letter with an upper case, and a Turkic
// locale takes 'i' to dotted 'İ' (so that "properties" is not "PROPERTIES"
// there) where the others take dotless 'ı' to 'I'. A file read so gets one
// verdict in one host and another in the next. Here a name is folded once,
// the same way whatever the locale: every character in the upper case of a
// UTF-8 locale made once for the purpose (should none be installed, the
// host's own), with 'i', 'I', dotless 'ı' and dotted 'İ' all 'I', long 'ſ'
// 'S' and final sigma capital sigma. Whatever some locale takes for one
// name folds as one here.
//
// Threads: any thread; the case locale is made once, under the language's
// guard for statics.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <locale.h>
#include <optional>
#include <string>

namespace vantrel::melvane::NameFold
{
// Decodes strict UTF-8 (shortest forms only, no surrogates, nothing beyond
// U+10FFFF), handing each code point to visit; false at the first sequence
// that is none of these. The framework steps over a broken sequence in one
// way when it compares names and in another when it changes their case, so
// a name in broken UTF-8 has no one meaning.
template <typename Visit>
bool decodeUtf8 (const char* text, size_t size, Visit&& visit)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    size_t i = 0;
    while (i < size)
    {
        const unsigned char b = s[i];
        if (b < 0x80)
        {
            visit ((char32_t) b);
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF)
            extra = 1, c = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
        {
            extra = 2, c = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0; // no overlong form
            else if (b == 0xED)
                hi = 0x9F; // no surrogate
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            extra = 3, c = b & 0x07;
            if (b == 0xF0)
                lo = 0x90; // no overlong form
            else if (b == 0xF4)
                hi = 0x8F; // nothing beyond U+10FFFF
        }
        else
            return false;
        if (size - i <= extra || s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        visit (c);
        i += extra + 1;
    }
    return true;
}

// One character folded as above.
char32_t folded (char32_t c);

// The name folded as above; none when it is not valid UTF-8.
std::optional<std::u32string> fold (const char* utf8, size_t size);

// Whether two names fold as one (neither in broken UTF-8).
bool same (const juce::String& name, const char* other);

// The calling thread runs in the locale whose upper case the fold uses (a
// UTF-8 one made once; nothing changes where none is installed) while this
// lives. The framework's XML parser tells the letters of a name with
// iswalnum, which follows the thread's locale: a tag with a dotless 'ı' is
// a name in a UTF-8 locale and an error in the C locale. Parsed in this
// one, a text gets one reading in every host. Other threads are not
// touched.
class InFoldLocale
{
public:
    InFoldLocale();
    ~InFoldLocale();
    InFoldLocale (const InFoldLocale&) = delete;
    InFoldLocale& operator= (const InFoldLocale&) = delete;

private:
    locale_t previous = (locale_t) 0;
};
} // namespace vantrel::melvane::NameFold
