#include "model/plugin/SettingsFileScreen.h"

#include "model/plugin/SafeXmlReader.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>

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

// The expanded content of the compressed form, or false when it exceeds the
// limit. A damaged stream ends where the framework's reader would stop too.
bool expand (const char* data, size_t size, juce::MemoryBlock& expanded)
{
    juce::MemoryInputStream compressed (data, size, false);
    juce::GZIPDecompressorInputStream zlib (compressed);
    juce::MemoryOutputStream out (expanded, false);
    constexpr int chunk = 64 * 1024;
    juce::HeapBlock<char> buffer (chunk);
    for (;;)
    {
        const int n = zlib.read (buffer.get(), chunk);
        if (n <= 0)
            break;
        if ((juce::int64) out.getDataSize() + n > maximumExpandedBytes)
            return false;
        out.write (buffer.get(), (size_t) n);
    }
    out.flush();
    expanded.setSize (out.getDataSize());
    return true;
}

// The binary form's content: a 32-bit little-endian count, then key and
// value as zero-terminated UTF-8, read as the framework reads them (a
// string runs to its zero or to the end; reading stops after the count or
// at the end; an empty key is skipped).
Contents readPairs (const char* data, size_t size)
{
    if ((juce::int64) size > maximumExpandedBytes)
        return refused (Verdict::expandsTooFar);

    Contents c;
    c.verdict = Verdict::accepted;
    size_t i = 0;
    const auto readString = [&]
    {
        const size_t start = i;
        while (i < size && data[i] != 0)
            ++i;
        const size_t end = i;
        if (i < size)
            ++i; // the zero
        return juce::String::fromUTF8 (data + start, (int) (end - start));
    };

    int remaining = 0;
    if (size >= 4)
        remaining = (int) juce::ByteOrder::littleEndianInt (data);
    i = juce::jmin ((size_t) 4, size);

    int pairs = 0;
    while (--remaining >= 0 && i < size)
    {
        if (++pairs > maximumKeys)
            return refused (Verdict::tooManyKeys);
        const auto key = readString();
        if (isKeyTooLong (key))
            return refused (Verdict::keyTooLong);
        const auto value = readString();
        if (key.isNotEmpty())
            c.values.set (key, value);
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
    int pairs = 0;
    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
    {
        if (++pairs > maximumKeys)
            return refused (Verdict::tooManyKeys);
        const auto name = e->getStringAttribute (nameAttribute);
        if (isKeyTooLong (name))
            return refused (Verdict::keyTooLong);
        if (name.isEmpty())
            continue;
        c.values.set (name, e->getFirstChildElement() != nullptr
                                ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                : e->getStringAttribute (valueAttribute));
    }
    return c;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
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
            if (! expand (bytes + magicBytes, size - magicBytes, expanded))
                return refused (Verdict::expandsTooFar);
            return readPairs (static_cast<const char*> (expanded.getData()), expanded.getSize());
        }
    }
    return readXml (bytes, size);
}

Contents read (const juce::File& file)
{
    if (! file.exists())
        return refused (Verdict::missing);
    // A pipe would block the reader, a device never end.
    if (! isRegularFile (file))
        return refused (Verdict::notAFile);
    if (file.getSize() > maximumFileBytes)
        return refused (Verdict::tooLarge);

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return refused (Verdict::unreadable);
    juce::MemoryBlock data;
    // One byte more than allowed: a file that grew meanwhile is still caught.
    in.readIntoMemoryBlock (data, (ssize_t) maximumFileBytes + 1);
    return readData (data.getData(), data.getSize());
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

bool reload (juce::PropertiesFile& settings, Verdict* verdict)
{
    auto contents = read (settings.getFile());
    if (verdict != nullptr)
        *verdict = contents.verdict;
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
        case Verdict::tooLarge: return "too large";
        case Verdict::expandsTooFar: return "expands too far";
        case Verdict::tooManyKeys: return "too many keys";
        case Verdict::keyTooLong: return "key too long";
        case Verdict::unsafeXml: return "unsafe XML";
        case Verdict::unreadable: return "unreadable";
    }
    return "unknown";
}

juce::String explain (Verdict verdict)
{
    const auto mib = [] (juce::int64 bytes) { return juce::String (bytes >> 20) + " MiB"; };
    switch (verdict)
    {
        case Verdict::accepted:
        case Verdict::missing: return {};
        case Verdict::notAFile: return "it is not a regular file";
        case Verdict::tooLarge: return "it is larger than " + mib (maximumFileBytes);
        case Verdict::expandsTooFar: return "its content expands to more than " + mib (maximumExpandedBytes);
        case Verdict::tooManyKeys: return "it holds more than " + juce::String (maximumKeys) + " settings";
        case Verdict::keyTooLong:
            return "it holds a setting whose name is longer than " + juce::String (maximumKeyBytes) + " bytes";
        case Verdict::unsafeXml:
            return "it holds XML that is not read for safety (a document type, entities, deep nesting, or too many "
                   "elements or attributes)";
        case Verdict::unreadable: return "it is damaged or not a settings file";
    }
    return "it cannot be read";
}
} // namespace vantrel::melvane::SettingsFileScreen
