#include "model/plugin/SettingsFileScreen.h"

#include "model/plugin/FileStatus.h"
#include "model/plugin/FolderCalls.h"
#include "model/plugin/SafeXmlReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <locale.h>
#include <wctype.h>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vantrel::melvane::SettingsFileScreen
{
namespace
{
// The framework's tags and magic numbers of the two forms.
const juce::uint32 binaryMagic = juce::ByteOrder::makeInt ('P', 'R', 'O', 'P');
const juce::uint32 compressedMagic = juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";
constexpr size_t magicBytes = 4;

Contents refused (Verdict v)
{
    Contents c;
    c.verdict = v;
    return c;
}

// Checked before the key is inserted: insertion is what grows with its length.
bool isKeyTooLong (const juce::String& key)
{
    return key.getNumBytesAsUTF8() > (size_t) maximumKeyBytes;
}

constexpr SafeXmlReader::AttributeLimits xmlAttributeLimits { maximumAttributesPerElement, maximumXmlAttributes,
                                                              maximumAttributeNames };
static_assert (maximumAttributeNames <= SafeXmlReader::AttributeLimits::maximumNames);

// The expanded content of the compressed form (a zlib stream, as the
// framework writes it). The framework's own reader takes a damaged or
// missing byte for the end of the data and says nothing, so that a file one
// changed byte kept from being whole would load as empty and be wiped by
// the next save. Here the stream must reach its end with a correct check
// value, and nothing may follow it.
Verdict expand (const char* data, size_t size, juce::MemoryBlock& expanded)
{
    z_stream stream {};
    if (inflateInit (&stream) != Z_OK)
        return Verdict::unreadable;
    stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data));
    stream.avail_in = (uInt) size; // at most maximumFileBytes

    constexpr size_t chunk = 64 * 1024;
    size_t used = 0;
    auto verdict = Verdict::unreadable;
    for (;;)
    {
        if (expanded.getSize() < used + chunk)
            expanded.setSize (juce::jmin ((size_t) maximumExpandedBytes + 1, used + juce::jmax (chunk, used)));
        stream.next_out = static_cast<Bytef*> (expanded.getData()) + used;
        stream.avail_out = (uInt) (expanded.getSize() - used);
        const int result = inflate (&stream, Z_NO_FLUSH);
        used = expanded.getSize() - stream.avail_out;
        if ((juce::int64) used > maximumExpandedBytes)
        {
            verdict = Verdict::expandsTooFar;
            break;
        }
        if (result == Z_STREAM_END)
        {
            // The check value matched; bytes after the stream are no part of it.
            verdict = stream.avail_in == 0 ? Verdict::accepted : Verdict::unreadable;
            break;
        }
        // A damaged stream, or one cut short (no input left, no output made).
        if (result != Z_OK)
            break;
    }
    inflateEnd (&stream);
    expanded.setSize (verdict == Verdict::accepted ? used : 0);
    return verdict;
}

// Decodes strict UTF-8 (shortest forms only, no surrogates, nothing beyond
// U+10FFFF), handing each code point to visit; false at the first sequence
// that is none of these. The framework steps over a broken sequence in one
// way when it compares keys and in another when it changes their case, so a
// key in broken UTF-8 has no one meaning.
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

// One character of a key as the duplicate check compares it. The framework
// compares keys character by character in upper case, with towupper of the
// host's locale: the C locale changes only ASCII, a UTF-8 locale every
// letter with an upper case, and the Turkic locales take 'i' to dotted 'İ'
// (where the others take it to 'I', and dotless 'ı' to 'I' too). The
// characters that any of these could make one are made one here: the upper
// case of a UTF-8 locale (the others change a part of what it changes, in
// the same way), and the four i's all as 'I'. Long 's' goes to 'S' and
// final sigma to capital sigma as well (as they do in that upper case),
// should the locale below be missing: with them, every character that some
// locale takes for an ASCII letter is folded without the locale, so that
// the spellings of the plug-in's own keys are known in every host.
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

// The keys read so far, folded as above: two keys that the framework could
// take for one in some host are one here, so that the file gets the same
// verdict in every host.
class KeysSeen
{
public:
    enum class Outcome
    {
        added,     // a new key (or the empty key, which is never stored)
        seen,      // a key that folds as one read before
        malformed  // not UTF-8
    };

    explicit KeysSeen (int expected) { seen.reserve ((size_t) juce::jmax (0, expected)); }

    // spelling: set, for a key added, to the plug-in's own spelling of it
    // when it is one of ownKeys, else to null.
    Outcome add (const char* utf8, size_t size, const char*& spelling)
    {
        spelling = nullptr;
        auto key = fold (utf8, size);
        if (! key.has_value())
            return Outcome::malformed;
        if (key->empty())
            return Outcome::added;
        const auto inserted = seen.insert (std::move (*key));
        if (! inserted.second)
            return Outcome::seen;
        spelling = ownSpellingOf (*inserted.first);
        return Outcome::added;
    }

private:
    static std::optional<std::u32string> fold (const char* utf8, size_t size)
    {
        std::u32string key;
        key.reserve (size);
        if (! decodeUtf8 (utf8, size, [&key] (char32_t c) { key.push_back (folded (c)); }))
            return std::nullopt;
        return key;
    }

    // The plug-in's own key that folds as this one, spelt as the plug-in
    // spells it; null for any other key.
    static const char* ownSpellingOf (const std::u32string& key)
    {
        static const auto own = []
        {
            std::vector<std::pair<std::u32string, const char*>> keys;
            for (const char* k : ownKeys)
                keys.emplace_back (*fold (k, std::strlen (k)), k);
            return keys;
        }();
        for (const auto& [foldedKey, spelling] : own)
            if (foldedKey == key)
                return spelling;
        return nullptr;
    }

    std::unordered_set<std::u32string> seen;
};

// The key under which a value read is handed over: one of the plug-in's own
// keys in the plug-in's spelling, whatever its spelling in the file; any
// other key as it is. The framework finds a key by comparing it without
// case in the host's locale, which takes "MICROTUNINGPRESETS" for the
// presets key in the C locale but not in a Turkic one, a dotted 'İ' in it
// for 'i' only in a Turkic one, and a long 's' for 's' in a UTF-8 locale
// but not in the C locale: handed over as the plug-in spells it, the
// presets are found in every locale, and the next save writes the key so.
// The other keys cannot be taken for it in any locale (they fold otherwise,
// or the file is refused as holding the key twice).
juce::String handedOver (const juce::String& key, const char* ownSpelling)
{
    return ownSpelling != nullptr ? juce::String (ownSpelling) : key;
}

Contents refusedFor (Verdict v, const juce::String& key)
{
    auto c = refused (v);
    c.key = key;
    return c;
}

// The binary form's content: a 32-bit little-endian count, then as many
// keys and values as zero-terminated UTF-8, and nothing after them, exactly
// as the framework writes it. Anything else (a count that does not match, a
// string cut short, bytes after the last value) is a damaged file: the
// framework would load what it finds before the damage, and the next save
// would drop the rest.
Contents readPairs (const char* data, size_t size)
{
    if ((juce::int64) size > maximumExpandedBytes)
        return refused (Verdict::expandsTooFar);
    if (size < 4)
        return refused (Verdict::unreadable);

    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (data);
    if (count < 0)
        return refused (Verdict::unreadable);
    // Each value takes two bytes at least: a count beyond the content is damage.
    if ((size_t) count > (size - 4) / 2)
        return refused (Verdict::unreadable);
    if (count > maximumKeys)
        return refused (Verdict::tooManyKeys);

    // The shape first: exactly two strings a value, ending where the content
    // ends. A zero byte that damage put inside a key or value splits it in
    // two and shifts every string after it (a value is then taken for a
    // key): the file is judged as damaged, never by what the shift makes of
    // the strings.
    size_t i = 4;
    for (juce::int64 strings = 2 * (juce::int64) count; strings > 0; --strings)
    {
        const auto* zero = static_cast<const char*> (std::memchr (data + i, 0, size - i));
        if (zero == nullptr)
            return refused (Verdict::unreadable);
        i = (size_t) (zero - data) + 1;
    }
    if (i != size)
        return refused (Verdict::unreadable);

    Contents c;
    c.verdict = Verdict::accepted;
    KeysSeen keys (count);
    i = 4;
    const auto nextString = [&]
    {
        const std::string_view string (data + i); // ends within the content (above)
        i += string.size() + 1;
        return string;
    };

    for (int pair = 0; pair < count; ++pair)
    {
        const auto keyBytes = nextString();
        const auto valueBytes = nextString();
        if (keyBytes.size() > (size_t) maximumKeyBytes)
            return refused (Verdict::keyTooLong);
        // The key's bytes as they are in the file, before the framework's
        // string reads them in its own way.
        const char* ownSpelling = nullptr;
        const auto outcome = keys.add (keyBytes.data(), keyBytes.size(), ownSpelling);
        if (outcome == KeysSeen::Outcome::malformed)
            return refused (Verdict::malformedKey);
        const auto key = juce::String::fromUTF8 (keyBytes.data(), (int) keyBytes.size());
        if (outcome == KeysSeen::Outcome::seen)
            return refusedFor (Verdict::duplicateKey, key);
        if (key.isNotEmpty())
            c.values.set (handedOver (key, ownSpelling), juce::String::fromUTF8 (valueBytes.data(), (int) valueBytes.size()));
    }
    return c;
}

// Occurrences of the start of a value element ("<VALUE" and a blank).
int countValueTags (const char* data, size_t size)
{
    int count = 0;
    const std::string_view text (data, size);
    for (auto at = text.find ("<VALUE"); at != std::string_view::npos; at = text.find ("<VALUE", at + 6))
        if (at + 6 < size && (text[at + 6] == ' ' || text[at + 6] == '\t' || text[at + 6] == '\n' || text[at + 6] == '\r'))
            ++count;
    return count;
}

Contents readXml (const char* data, size_t size)
{
    // A byte-order mark, as some editors leave it, is not content.
    if (size >= 3 && std::memcmp (data, "\xEF\xBB\xBF", 3) == 0)
        data += 3, size -= 3;

    switch (SafeXmlReader::check (data, size, maximumNesting, maximumXmlElements, xmlAttributeLimits))
    {
        case SafeXmlReader::Verdict::accepted:
            break;
        // Zero bytes, random bytes or text in another encoding: no file
        // the framework writes, whatever its first bytes look like.
        case SafeXmlReader::Verdict::notUtf8:
        case SafeXmlReader::Verdict::malformed:
            return refused (Verdict::unreadable);
        case SafeXmlReader::Verdict::declaration:
        case SafeXmlReader::Verdict::entity:
        case SafeXmlReader::Verdict::tooDeep:
        case SafeXmlReader::Verdict::tooManyAttributes:
            return refused (Verdict::unsafeXml);
        case SafeXmlReader::Verdict::tooMany:
            // Too many keys, most likely; else a value's element tree.
            return refused (countValueTags (data, size) > maximumKeys ? Verdict::tooManyKeys : Verdict::unsafeXml);
    }

    auto doc = SafeXmlReader::parse (data, size, maximumNesting, maximumXmlElements, xmlAttributeLimits);
    if (doc == nullptr || ! doc->hasTagName (fileTag))
        return refused (Verdict::unreadable);

    Contents c;
    c.verdict = Verdict::accepted;
    KeysSeen keys (doc->getNumChildElements());
    int pairs = 0;
    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
    {
        if (++pairs > maximumKeys)
            return refused (Verdict::tooManyKeys);
        const auto name = e->getStringAttribute (nameAttribute);
        if (isKeyTooLong (name))
            return refused (Verdict::keyTooLong);
        // The parser takes only UTF-8 and references to characters: a
        // malformed name is refused all the same, should that ever change.
        const char* ownSpelling = nullptr;
        switch (keys.add (name.toRawUTF8(), name.getNumBytesAsUTF8(), ownSpelling))
        {
            case KeysSeen::Outcome::added: break;
            case KeysSeen::Outcome::seen: return refusedFor (Verdict::duplicateKey, name);
            case KeysSeen::Outcome::malformed: return refused (Verdict::malformedKey);
        }
        if (name.isEmpty())
            continue;
        // The framework keeps the first element of a value: the next save
        // would drop the others.
        int elements = 0;
        for (auto* child : e->getChildIterator())
            if (! child->isTextElement() && ++elements > 1)
                return refusedFor (Verdict::severalElements, name);
        c.values.set (handedOver (name, ownSpelling), e->getFirstChildElement() != nullptr
                                ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                : e->getStringAttribute (valueAttribute));
    }
    return c;
}

Contents cannotRead (int error)
{
    auto c = refused (Verdict::cannotRead);
    c.error = error;
    return c;
}
} // namespace

Contents readData (const void* data, size_t size)
{
    if ((juce::int64) size > maximumFileBytes)
        return refused (Verdict::tooLarge);
    if (size == 0)
    {
        // Nothing stored yet (an empty file holds no values to lose).
        Contents c;
        c.verdict = Verdict::accepted;
        return c;
    }

    const auto* bytes = static_cast<const char*> (data);
    if (size >= magicBytes)
    {
        const auto magic = juce::ByteOrder::littleEndianInt (bytes);
        if (magic == binaryMagic)
            return readPairs (bytes + magicBytes, size - magicBytes);
        if (magic == compressedMagic)
        {
            juce::MemoryBlock expanded;
            const auto verdict = expand (bytes + magicBytes, size - magicBytes, expanded);
            if (verdict != Verdict::accepted)
                return refused (verdict);
            return readPairs (static_cast<const char*> (expanded.getData()), expanded.getSize());
        }
    }
    return readXml (bytes, size);
}

Contents read (const juce::File& file)
{
    // One open, never waiting (a pipe at the file's place would block a
    // plain open for ever), never giving the caller a terminal; everything
    // after it goes through that descriptor, so that what is looked at is
    // what is read, whatever is renamed into place meanwhile.
    const auto* path = file.getFullPathName().toRawUTF8();
    int fd = -1;
    int error = FileStatus::injectedFailureOf (file);
    if (error == 0)
    {
        error = FolderCalls::openAt (AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0, fd);
    }
    if (fd < 0)
    {
        if (error == ELOOP)
            return refused (Verdict::linkLoop);
        // A socket, or a device with nothing behind it, cannot be opened at
        // all: what it is says why.
        if (error == ENXIO || error == ENODEV)
        {
            struct stat there {};
            if (FileStatus::read (file, there) == 0 && ! S_ISREG (there.st_mode))
            {
                auto c = refused (Verdict::notAFile);
                c.kind = FileStatus::kindOf (there.st_mode);
                return c;
            }
            return cannotRead (error);
        }
        if (error != ENOENT)
            return cannotRead (error);
        // Only "no such file" is a missing file; a symbolic link to nothing
        // (a drive not mounted) is not: its presets are somewhere else.
        struct stat own {};
        const int status = FileStatus::read (file, own, false);
        if (status == 0 && S_ISLNK (own.st_mode))
        {
            auto c = refused (Verdict::danglingLink);
            c.linkTarget = FileStatus::describeLinkTarget (file);
            return c;
        }
        // (A file that appeared since is read at the next look.)
        return status == 0 || status == ENOENT ? refused (Verdict::missing) : cannotRead (status);
    }

    struct stat info {};
    if (const int statusError = FileStatus::readOpen (fd, file, info))
    {
        FolderCalls::close (fd);
        return cannotRead (statusError);
    }
    // A pipe would never end, a device might not, a folder is no file.
    if (! S_ISREG (info.st_mode))
    {
        FolderCalls::close (fd);
        auto c = refused (Verdict::notAFile);
        c.kind = FileStatus::kindOf (info.st_mode);
        return c;
    }
    if ((juce::int64) info.st_size > maximumFileBytes)
    {
        FolderCalls::close (fd);
        return refused (Verdict::tooLarge);
    }

    // As large as the file, and one byte more: a file that grew meanwhile is
    // read on, up to one byte past the limit, and still caught. (Not the
    // limit at once: the editor reads the file at every opening of the
    // presets list.)
    juce::MemoryBlock data ((size_t) info.st_size + 1);
    size_t size = 0;
    error = FileStatus::readToEnd (fd, data, size, (size_t) maximumFileBytes + 1);
    if (error != 0)
    {
        FolderCalls::close (fd);
        return cannotRead (error);
    }
    auto c = readData (data.getData(), size);
    // The version read: its status from before the bytes, so that a change
    // written into it while it was read makes it another version. It stays
    // open while the identity is kept: a writer knows it by this descriptor,
    // never by an inode number that another file may have been given since.
    c.identity = FileStatus::Identity::of (info);
    c.identity.held = std::make_shared<FolderCalls::Descriptor> (fd);
    data.setSize (size);
    c.identity.bytes = std::make_shared<const juce::MemoryBlock> (std::move (data));
    return c;
}

Verdict screenValues (const juce::StringPairArray& values)
{
    const auto& keys = values.getAllKeys();
    const auto& texts = values.getAllValues();
    if (keys.size() > maximumKeys)
        return Verdict::tooManyKeys;
    for (const auto& key : keys)
        if (isKeyTooLong (key))
            return Verdict::keyTooLong;

    // The count, then each key and value in UTF-8 with a terminating zero.
    juce::int64 content = 4;
    for (int i = 0; i < keys.size(); ++i)
        content += (juce::int64) keys[i].getNumBytesAsUTF8() + 1 + (juce::int64) texts[i].getNumBytesAsUTF8() + 1;
    if (content > maximumExpandedBytes)
        return Verdict::expandsTooFar;
    // Compressed, the content grows by 5 bytes per 16 KiB at most, plus the
    // stream's header and check value and the file's magic number.
    if ((juce::int64) magicBytes + content + content / 16384 * 5 + 64 <= maximumFileBytes)
        return Verdict::accepted;

    // Only just within the limit: the size of the file exactly as the
    // framework writes it.
    juce::MemoryOutputStream file;
    {
        juce::GZIPCompressorOutputStream zipped (file, 9);
        zipped.writeInt (keys.size());
        for (int i = 0; i < keys.size(); ++i)
        {
            zipped.writeString (keys[i]);
            zipped.writeString (texts[i]);
        }
    }
    return (juce::int64) (magicBytes + file.getDataSize()) <= maximumFileBytes ? Verdict::accepted : Verdict::tooLarge;
}

juce::String Contents::detail() const
{
    if (verdict == Verdict::notAFile && kind != nullptr)
        return kind;
    if (verdict == Verdict::duplicateKey || verdict == Verdict::severalElements)
        return key;
    if (verdict == Verdict::danglingLink)
        return linkTarget;
    return {};
}

bool reload (juce::PropertiesFile& settings, Verdict* verdict, int* error, FileStatus::Identity* identity,
             juce::String* detail)
{
    auto contents = read (settings.getFile());
    if (verdict != nullptr)
        *verdict = contents.verdict;
    if (detail != nullptr)
        *detail = contents.detail();
    if (error != nullptr)
        *error = contents.error;
    if (identity != nullptr)
        *identity = contents.identity;
    if (! contents.isReadable())
        return false;

    // The keys are distinct already: copied as they are, not inserted one
    // by one again (the settings keep their own case rule).
    const juce::ScopedLock sl (settings.getLock());
    settings.getAllProperties() = contents.values;
    return true;
}

const char* describe (Verdict verdict) noexcept
{
    switch (verdict)
    {
        case Verdict::accepted: return "accepted";
        case Verdict::missing: return "missing";
        case Verdict::notAFile: return "not a file";
        case Verdict::danglingLink: return "dangling link";
        case Verdict::linkLoop: return "link loop";
        case Verdict::tooLarge: return "too large";
        case Verdict::expandsTooFar: return "expands too far";
        case Verdict::tooManyKeys: return "too many keys";
        case Verdict::keyTooLong: return "key too long";
        case Verdict::unsafeXml: return "unsafe XML";
        case Verdict::unreadable: return "unreadable";
        case Verdict::cannotRead: return "cannot read";
        case Verdict::duplicateKey: return "duplicate key";
        case Verdict::severalElements: return "several elements";
        case Verdict::malformedKey: return "malformed key";
    }
    return "unknown";
}

juce::String explain (Verdict verdict, const juce::String& detail)
{
    const auto setting = [&detail] { return detail.isNotEmpty() ? "the setting " + detail.quoted() : juce::String ("a setting"); };
    const auto mib = [] (juce::int64 bytes) { return juce::String (bytes >> 20) + " MiB"; };
    switch (verdict)
    {
        case Verdict::accepted:
        case Verdict::missing: return {};
        case Verdict::notAFile: return detail.isNotEmpty() ? "it is " + detail + ", not a regular file" : "it is not a regular file";
        case Verdict::danglingLink:
            return detail.isNotEmpty() ? "it is a symbolic link to " + detail + ", a place that does not exist"
                                       : "it is a symbolic link to a place that does not exist";
        case Verdict::linkLoop: return "it is a symbolic link that leads round in a loop";
        case Verdict::tooLarge: return "it is larger than " + mib (maximumFileBytes);
        case Verdict::expandsTooFar: return "its content expands to more than " + mib (maximumExpandedBytes);
        case Verdict::tooManyKeys: return "it holds more than " + juce::String (maximumKeys) + " settings";
        case Verdict::keyTooLong:
            return "it holds a setting whose name is longer than " + juce::String (maximumKeyBytes) + " bytes";
        case Verdict::unsafeXml:
            return "it holds XML that is not read for safety (a document type, entities, deep nesting, or too many "
                   "elements or attributes)";
        case Verdict::unreadable: return "it is damaged or not a settings file";
        case Verdict::cannotRead: return "it cannot be opened or read";
        case Verdict::duplicateKey:
            return "it holds " + setting() + " twice (names are compared without case), so it is damaged";
        case Verdict::severalElements:
            return "it holds " + setting() + " whose value is more than one element, so it is damaged";
        case Verdict::malformedKey: return "it holds a setting whose name is not valid text (UTF-8), so it is damaged";
    }
    return "it cannot be read";
}
} // namespace vantrel::melvane::SettingsFileScreen
