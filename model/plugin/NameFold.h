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
