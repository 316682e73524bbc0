#include "model/plugin/NameFold.h"

#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace vantrel::melvane::NameFold
{
namespace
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

// The case mapping of a UTF-8 locale, made once and kept for the process:
// the same in every host, whatever locale the host runs in. Null when no
// such locale can be made.
locale_t caseLocale()
{
    static const locale_t made = []
    {
        for (const char* name : { "C.UTF-8", "C.utf8", "en_US.UTF-8" })
            if (const locale_t l = newlocale (LC_CTYPE_MASK, name, (locale_t) 0))
                return l;
        return (locale_t) 0;
    }();
    return made;
}

// The characters that any locale could make one are made one here: the
// upper case of a UTF-8 locale (the others change a part of what it
// changes, in the same way), and the four i's all as 'I'. Long 's' goes to
// 'S' and final sigma to capital sigma as well (as they do in that upper
// case), should the locale below be missing: with them, every character
// that some locale takes for an ASCII letter is folded without the locale.
char32_t folded (char32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    switch (c)
    {
        case 0x0130: // İ
        case 0x0131: // ı
            return 'I';
        case 0x017F: // ſ
            return 'S';
        case 0x03C2: // ς
            return 0x03A3; // Σ
        default: break;
    }
    // Without a UTF-8 locale (none installed), the host's own upper case:
    // what the framework in this process does.
    const auto l = caseLocale();
    return (char32_t) (l != (locale_t) 0 ? towupper_l ((wint_t) c, l) : towupper ((wint_t) c));
}
} // namespace

InFoldLocale::InFoldLocale()
{
    if (const auto l = caseLocale(); l != (locale_t) 0)
        previous = uselocale (l);
}

InFoldLocale::~InFoldLocale()
{
    if (previous != (locale_t) 0)
        uselocale (previous);
}

std::optional<std::u32string> fold (const char* utf8, size_t size)
{
    std::u32string name;
    name.reserve (size);
    if (! decodeUtf8 (utf8, size, [&name] (char32_t c) { name.push_back (folded (c)); }))
        return std::nullopt;
    return name;
}

bool same (const juce::String& name, const char* other)
{
    const auto a = fold (name.toRawUTF8(), name.getNumBytesAsUTF8());
    const auto b = fold (other, std::strlen (other));
    return a.has_value() && b.has_value() && *a == *b;
}
} // namespace vantrel::melvane::NameFold
