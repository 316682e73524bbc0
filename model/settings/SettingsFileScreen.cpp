#include "model/settings/SettingsFileScreen.h"

#include "model/settings/FileStatus.h"
#include "model/settings/FolderCalls.h"
#include "model/plugin/NameFold.h"
#include "model/settings/SafeXmlReader.h"
#include "model/settings/SettingsFileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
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

// The keys read so far, folded without the locale (NameFold): two keys
// that the framework could take for one in some host are one here, so that
// the file gets the same verdict in every host.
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
    static std::optional<std::u32string> fold (const char* utf8, size_t size) { return NameFold::fold (utf8, size); }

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

    // The tags are compared as the keys are, without the locale: the
    // framework's case-blind comparison of tags follows the host's locale
    // ("properties" is not "PROPERTIES" in a Turkic one, "PROPERTıES" is in
    // any other UTF-8 one), and a file must get one verdict in every host.
    auto doc = SafeXmlReader::parse (data, size, maximumNesting, maximumXmlElements, xmlAttributeLimits);
    if (doc == nullptr || ! NameFold::same (doc->getTagName(), fileTag))
        return refused (Verdict::unreadable);

    Contents c;
    c.verdict = Verdict::accepted;
    KeysSeen keys (doc->getNumChildElements());
    int pairs = 0;
    for (auto* e : doc->getChildIterator())
    {
        if (! NameFold::same (e->getTagName(), valueTag))
            continue;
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

namespace
{
// Nothing to refuse, and nothing to keep either: a moment of another
// program's rewrite (cut, then written) looks so.
bool isEmpty (const Contents& c)
{
    return c.verdict == Verdict::accepted && c.values.size() == 0;
}

std::atomic<int> quietTime { quietTimeMs };
} // namespace

int getQuietTimeMs() noexcept
{
    return quietTime.load (std::memory_order_relaxed);
}

void setQuietTimeForTesting (int milliseconds) noexcept
{
    quietTime.store (milliseconds, std::memory_order_relaxed);
}

bool isForContent (Verdict verdict) noexcept
{
    switch (verdict)
    {
        case Verdict::unreadable:
        case Verdict::duplicateKey:
        case Verdict::severalElements:
        case Verdict::malformedKey:
        case Verdict::unsafeXml:
        case Verdict::tooManyKeys:
        case Verdict::keyTooLong:
        case Verdict::expandsTooFar:
            return true;
        default:
            return false;
    }
}

Contents read (const juce::File& file, double deadline)
{
    // What is there is looked at first through a descriptor that opens
    // nothing: a pipe is never opened (a writer waiting on it would be let
    // go, and die of SIGPIPE once it is closed), a device never woken. Only
    // a regular file is opened for reading, without waiting and never
    // giving the caller a terminal, through that very descriptor;
    // everything after it goes through the descriptor opened, so that what
    // is looked at is what is read, whatever is renamed into place
    // meanwhile.
    const auto* path = file.getFullPathName().toRawUTF8();
    int fd = -1;
    struct stat info {};
    // (One bound for all of it: the looks below and the readings after.)
    if (deadline <= 0)
        deadline = juce::Time::getMillisecondCounterHiRes() + SettingsFileLock::getChangeWaitMs();
    int error = FileStatus::injectedFailureOf (file);
    // A file removed, or another put at its name, between the look and the
    // opening (where it is opened by its name again: no /proc) is looked at
    // again: it changed, it is not unreadable.
    // (Once at least, whatever the deadline: one change seen is never
    // taken for a program that never stops.)
    for (int looks = 0; error == 0 && (error = FolderCalls::openRegularForReading (AT_FDCWD, path, true, fd, info)) == ESTALE;
         ++looks)
    {
        if (looks > 0 && juce::Time::getMillisecondCounterHiRes() >= deadline)
            return refused (Verdict::keptChanging);
        error = 0;
    }
    if (error == ELOOP)
        return refused (Verdict::linkLoop);
    if (error == ENOENT)
    {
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
    if (error != 0)
        return cannotRead (error);
    // A pipe would never end, a device might not, a folder is no file. What
    // it is comes from its status alone (no permission needed to look), so
    // a pipe or device this user may not open is named too.
    if (fd < 0)
    {
        auto c = refused (Verdict::notAFile);
        c.kind = FileStatus::kindOf (info.st_mode);
        return c;
    }
    FolderCalls::Descriptor held (fd);
    const auto statusNow = [&] (struct stat& into) { return FileStatus::readOpen (fd, file, into); };

    // Another program may write a whole new version into the file in place
    // while it is read (a sync tool, a restore with --inplace): the bytes
    // are then the start of one version and the end of the other. So the
    // file's status is read again after its bytes, and a file that changed
    // meanwhile (its size, modification or change time) is read again from
    // its start, at least once whatever the deadline: one write seen is
    // never taken for a program that never stops.
    // Another program may also rewrite it in two steps, each a whole call
    // of its own (rsync --inplace and dd write, then cut the file to
    // length; cp, `cat >` and editors cut it, then write): a reading
    // between them reads torn bytes or none, twice the same, microseconds
    // apart. So a file refused for its content, or read empty, is read
    // again after a quiet time: only one whose status stayed the same all
    // the while, and whose bytes read the same again (a write may not show
    // in the times), is taken as such. All of it ends at the deadline.
    const double end = deadline > 0 ? deadline
                                    : juce::Time::getMillisecondCounterHiRes() + SettingsFileLock::getChangeWaitMs();
    juce::MemoryBlock data, again;
    size_t size = 0;
    bool atStart = true; // (just opened)
    const auto readAll = [&] (juce::MemoryBlock& into, size_t& got, const struct stat& status)
    {
        got = 0;
        if (! std::exchange (atStart, false))
            if (const int error = FolderCalls::seekTo (fd, 0))
                return error;
        // As large as the file, and one byte more: a file that grew
        // meanwhile is read on, up to one byte past the limit, and still
        // caught. (Not the limit at once: the editor reads the file at
        // every opening of the presets list.)
        into.setSize ((size_t) juce::jmin ((juce::int64) status.st_size, maximumFileBytes) + 1);
        return FileStatus::readToEnd (fd, into, got, (size_t) maximumFileBytes + 1);
    };
    const auto unchanged = [] (const struct stat& a, const struct stat& b)
    { return FileStatus::Identity::of (a) == FileStatus::Identity::of (b); };
    const auto sleepFor = [] (double ms)
    {
        if (ms > 0)
            std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) (ms * 1000.0)));
    };
    // Set once the deadline has passed with the file seen changing: the
    // next read is the last.
    bool lastRead = false;
    for (int pause = 1;; pause = juce::jmin (pause * 2, 16))
    {
        if ((juce::int64) info.st_size > maximumFileBytes)
            return refused (Verdict::tooLarge);
        if (const int error = readAll (data, size, info))
            return cannotRead (error);
        if ((juce::int64) size > maximumFileBytes)
            return refused (Verdict::tooLarge);
        struct stat after {};
        if (const int statusError = statusNow (after))
            return cannotRead (statusError);
        if (unchanged (info, after) && (juce::int64) size == (juce::int64) after.st_size)
        {
            auto c = readData (data.getData(), size);
            bool taken = ! isForContent (c.verdict) && ! isEmpty (c);
            bool quiet = true;
            if (! taken)
            {
                // Read again after a quiet time, or what is left of the wait.
                const double left = end - juce::Time::getMillisecondCounterHiRes();
                const int quietMs = getQuietTimeMs();
                quiet = left >= quietMs;
                sleepFor (juce::jmin ((double) quietMs, left));
                size_t sizeAgain = 0;
                struct stat afterAgain {};
                if (const int error = readAll (again, sizeAgain, after))
                    return cannotRead (error);
                if (const int statusError = statusNow (afterAgain))
                    return cannotRead (statusError);
                taken = unchanged (after, afterAgain) && sizeAgain == size
                        && std::memcmp (again.getData(), data.getData(), size) == 0;
                after = afterAgain;
            }
            if (taken)
            {
                // An empty file seen only for less than the quiet time is
                // never taken as empty: a save would write its change alone.
                if (! quiet && isEmpty (c))
                    return refused (Verdict::notSettled);
                // The version read: its status from before the bytes, which
                // it still had after them. It stays open while the identity
                // is kept: a writer knows it by this descriptor, never by an
                // inode number that another file may have been given since.
                c.identity = FileStatus::Identity::of (info);
                c.identity.held = std::make_shared<FolderCalls::Descriptor> (held.release());
                data.setSize (size);
                c.identity.bytes = std::make_shared<const juce::MemoryBlock> (std::move (data));
                return c;
            }
        }
        // It changed: read again, once more at least.
        if (lastRead)
            return refused (Verdict::keptChanging);
        lastRead = juce::Time::getMillisecondCounterHiRes() >= end;
        info = after;
        sleepFor (lastRead ? 1 : pause);
    }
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
             juce::String* detail, double deadline)
{
    auto contents = read (settings.getFile(), deadline);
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
        case Verdict::keptChanging: return "kept changing";
        case Verdict::notSettled: return "not settled";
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
        case Verdict::keptChanging: return "another program kept writing into it all the while it was read";
        case Verdict::notSettled:
            return "it was empty when read, and no time was left to read it again after a quiet moment, so another "
                   "program may be writing it";
    }
    return "it cannot be read";
}
} // namespace vantrel::melvane::SettingsFileScreen
