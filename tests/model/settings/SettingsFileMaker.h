// Settings files as the framework writes them, and the damaged and hostile
// ones the plug-in must survive, made in memory (large ones in
// milliseconds, nothing stored).
#pragma once

#include "model/settings/SettingsFile.h"

#include <juce_core/juce_core.h>

#include <zlib.h>

#include <sys/xattr.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace testsupport::settingsfiles
{
using Pairs = std::vector<std::pair<juce::String, juce::String>>;

// The framework's binary content: the count, then each key and value as
// zero-terminated UTF-8.
inline juce::MemoryBlock content (const Pairs& pairs)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) pairs.size());
    for (const auto& [key, value] : pairs)
    {
        out.writeString (key);
        out.writeString (value);
    }
    return out.getMemoryBlock();
}

// A file of the binary form: "PROP" and the content, or "CPRP" and the
// content compressed as the framework compresses it.
inline juce::MemoryBlock binary (const juce::MemoryBlock& content, bool compressed)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) juce::ByteOrder::makeInt (compressed ? 'C' : 'P', compressed ? 'P' : 'R',
                                                  compressed ? 'R' : 'O', compressed ? 'P' : 'P'));
    if (compressed)
    {
        juce::GZIPCompressorOutputStream zipped (out, 9);
        zipped.write (content.getData(), content.getSize());
    }
    else
    {
        out.write (content.getData(), content.getSize());
    }
    return out.getMemoryBlock();
}

// A compressed file of one key whose value is megabytes MiB of 'x': what
// the framework would expand in full. One compressed MiB, cut loose from
// what precedes it (a full flush), is repeated: 1 GiB is a 1 MB file, made
// in milliseconds.
inline juce::MemoryBlock compressedHugeValue (const juce::String& key, int megabytes)
{
    z_stream z {};
    deflateInit (&z, 9);
    const auto feed = [&z] (const void* data, size_t size, int flush)
    {
        std::string out;
        z.next_in = static_cast<Bytef*> (const_cast<void*> (data));
        z.avail_in = (uInt) size;
        char buffer[1 << 16];
        do
        {
            z.next_out = reinterpret_cast<Bytef*> (buffer);
            z.avail_out = sizeof (buffer);
            deflate (&z, flush);
            out.append (buffer, sizeof (buffer) - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };

    juce::MemoryOutputStream prefixStream;
    prefixStream.writeInt (1);
    prefixStream.writeString (key);
    const auto prefix = prefixStream.getMemoryBlock();
    const std::string chunk ((size_t) 1 << 20, 'x');
    const char terminator = 0;

    std::string stream = feed (prefix.getData(), prefix.getSize(), Z_FULL_FLUSH);
    uLong adler = adler32 (adler32 (0, nullptr, 0), static_cast<const Bytef*> (prefix.getData()), (uInt) prefix.getSize());
    const uLong chunkAdler = adler32 (adler32 (0, nullptr, 0), reinterpret_cast<const Bytef*> (chunk.data()), (uInt) chunk.size());
    std::string block;
    for (int i = 0; i < megabytes; ++i)
    {
        if (i < 2)
            block = feed (chunk.data(), chunk.size(), Z_FULL_FLUSH); // the second is the repeatable one
        stream += block;
        adler = adler32_combine (adler, chunkAdler, (z_off_t) chunk.size());
    }
    auto tail = feed (&terminator, 1, Z_FINISH);
    deflateEnd (&z);
    // The trailer's checksum covers what the stream holds, not just what
    // the compressor saw.
    adler = adler32 (adler, reinterpret_cast<const Bytef*> (&terminator), 1);
    for (int b = 0; b < 4; ++b)
        tail[tail.size() - 4 + (size_t) b] = (char) ((adler >> (24 - 8 * b)) & 0xff);
    stream += tail;

    juce::MemoryOutputStream out;
    out.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));
    out.write (stream.data(), stream.size());
    return out.getMemoryBlock();
}

// keys short keys with short values, compressed: a small file.
inline juce::MemoryBlock manyKeys (int keys)
{
    Pairs pairs;
    for (int i = 0; i < keys; ++i)
        pairs.emplace_back ("key" + juce::String (i), "1");
    return binary (content (pairs), true);
}

// The smallest entity loop: the framework's parser recurses until the
// stack runs out.
inline const char* const recursiveEntity =
    "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"x&a;\">]><PROPERTIES>"
    "<VALUE name=\"MicrotuningPresets\"><MicrotuningPresets><Preset Name=\"&a;\"/></MicrotuningPresets>"
    "</VALUE></PROPERTIES>";

// A value nested levels deep, in the XML form.
inline std::string deeplyNested (int levels)
{
    std::string s = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"MicrotuningPresets\">";
    s.reserve ((size_t) levels * 7 + 200);
    for (int i = 0; i < levels; ++i)
        s += "<a>";
    for (int i = 0; i < levels; ++i)
        s += "</a>";
    return s + "</VALUE></PROPERTIES>";
}

// A file of the XML form, as a hand edit may leave it, with one stray
// character before a preset whose attributes are longer than a line (the
// framework's single-line writer, through which every stored value passes,
// once crashed on it).
inline std::string textBesideAPreset()
{
    std::string preset = "<Preset Name=\"b\"";
    for (int d = 0; d < 12; ++d)
        preset += " Tuning" + std::to_string (d) + "=\"" + std::to_string ((d - 6) * 1.5) + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"MicrotuningPresets\">\n"
           "    <MicrotuningPresets>\n      <Preset Name=\"a\"/>x" + preset + "/>\n    </MicrotuningPresets>\n"
           "  </VALUE>\n</PROPERTIES>\n";
}

// A settings file written by the framework itself in the given form.
inline juce::MemoryBlock writtenByTheFramework (juce::PropertiesFile::StorageFormat format, const Pairs& pairs)
{
    juce::TemporaryFile temp;
    auto options = vantrel::melvane::getSettingsOptions (true);
    options.storageFormat = format;
    options.millisecondsBeforeSaving = -1; // one write at the end
    {
        juce::PropertiesFile settings (temp.getFile(), options);
        for (const auto& [key, value] : pairs)
            settings.setValue (key, value);
        settings.save();
    }
    juce::MemoryBlock data;
    temp.getFile().loadFileAsData (data);
    return data;
}

inline bool write (const juce::File& file, const juce::MemoryBlock& data)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithData (data.getData(), data.getSize());
}

inline bool write (const juce::File& file, const std::string& text)
{
    return write (file, juce::MemoryBlock (text.data(), text.size()));
}

// An access list in the form the kernel keeps it: a version, then a tag,
// permissions and an id for each entry, little-endian (tags: 0x01 the
// owner, 0x02 a named user, 0x04 the owning group, 0x10 the mask, 0x20
// others).
inline std::string accessListOf (std::initializer_list<std::array<unsigned int, 3>> entries)
{
    std::string list;
    const auto put = [&] (unsigned int value, int bytes)
    {
        for (int b = 0; b < bytes; ++b)
            list += (char) ((value >> (8 * b)) & 0xff);
    };
    put (2, 4);
    for (const auto& [tag, permissions, id] : entries)
    {
        put (tag, 2);
        put (permissions, 2);
        put (id, 4);
    }
    return list;
}

// The access list of a file ("" for none).
inline std::string accessListOfFile (const juce::File& file)
{
    char list[1024];
    const auto n = ::getxattr (file.getFullPathName().toRawUTF8(), "system.posix_acl_access", list, sizeof (list));
    return n > 0 ? std::string (list, (size_t) n) : std::string();
}
} // namespace testsupport::settingsfiles
