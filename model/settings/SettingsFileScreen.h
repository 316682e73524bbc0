// Reads the per-user settings file without handing it to the framework's
// loader first. The framework's loader takes the file at its word: the
// compressed binary form is expanded to whatever size it claims, every key
// is inserted one by one with a case-insensitive search through the keys
// before it (time growing with keys squared times their length), and a
// file that is not in the binary form goes whole through the unchecked XML
// parser, which expands document-type entities without limit, recurses
// once per element level and files every attribute name in a process-wide
// sorted pool. A hand-edited or damaged file could so stall or crash the
// host at the moment the editor opens.
//
// read() looks at the file in a bounded way and, when it is the kind of file
// the plug-in writes (within generous limits), returns the values the
// framework would load from it:
// - at most maximumFileBytes on disk (a larger file is not even read);
// - binary form ("PROP", or "CPRP" followed by a zlib stream): the number
//   of values and each key and value as zero-terminated UTF-8, read from at
//   most maximumExpandedBytes of (expanded) content; the file is whole only
//   when the stream ends with its check value, the count matches the values
//   and nothing follows them (the framework loads a damaged file as the
//   values before the damage, or none);
// - XML form: a "PROPERTIES" document in UTF-8 (its tags compared as the
//   keys are below, without the locale) that passes SafeXmlReader
//   (no document type, no entities but the predefined ones, no nesting
//   beyond maximumNesting, at most maximumXmlElements elements and the
//   attribute limits below), each "VALUE" element holding either a "val"
//   attribute or one child element;
// - at most maximumKeys values in either form, no key longer than
//   maximumKeyBytes, every key valid UTF-8, and no key twice. The framework
//   compares keys without case, character by character in the upper case
//   of the host's locale, and would keep the later value of a key stored
//   twice and drop the earlier (a presets value followed by an empty one
//   reads as no presets, and the next save writes them so); it would keep
//   only the first element of a value holding several (the next save drops
//   the rest). Such a file is damaged, and the refusal names the key
//   (Contents::key). Since the host's locale decides which keys are one,
//   keys are compared here as one whenever some locale could make them one,
//   so that a file gets the same verdict in every host (NameFold: each
//   character in the upper case of a UTF-8 locale made once for the
//   purpose, not the host's, with 'i', 'I', dotless 'ı' and dotted 'İ' all
//   one and final sigma one with sigma: "café" is "CAFÉ", "σ" is "ς" and
//   "Σ"). A key in broken UTF-8 has no one meaning (the framework's
//   comparison and its change of case step over a broken sequence
//   differently, and a key can so hide the presets): it is damage too.
// - The plug-in's own keys (ownKeys) are handed over as the plug-in spells
//   them, however the file spells them: a key that folds as one of them (as
//   above) is one of them. The framework finds a key by comparing it in the
//   case of the host's locale, which takes "MICROTUNINGPRESETS" for
//   "MicrotuningPresets" in the C locale and not in a Turkic one, dotted
//   'İ' for 'i' only in a Turkic one, dotless 'ı' for 'i' only in a UTF-8
//   one that is not Turkic, long 'ſ' for 's' in a UTF-8 one and not in the
//   C locale: handed over so, the value is found under the key in every
//   locale, and the next save writes the key in the plug-in's spelling, its
//   value unchanged. No other key handed over is taken for one of them in
//   any locale: what some locale takes for one folds as one (the fold makes
//   one what any locale does), and a file holding two such keys is refused
//   above. Other keys are handed over as they are.
// Time and memory are linear in the file's size and bounded by the limits.
//
// A file that fails is to be left alone: not loaded, not overwritten.
//
// Threads: any thread; no shared state. reload() takes the settings' lock.
#pragma once

#include "model/settings/FileStatus.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <functional>

#include <sys/stat.h>

namespace vantrel::melvane::SettingsFileScreen
{
// The plug-in stores a few short values and the user's microtuning presets
// (about 300 bytes each, read up to 1 MiB of text): even a thousand presets
// take well under 1 MiB on disk in either form. Four times that still opens
// in milliseconds; a decompression bomb or a huge value stops here after
// reading at most this much.
inline constexpr juce::int64 maximumFileBytes = 4 << 20;
inline constexpr juce::int64 maximumExpandedBytes = 4 << 20;
// The plug-in writes fewer than ten keys. The framework inserts keys one by
// one into a list (quadratic time): 1,000 keys load in a few milliseconds,
// 50,000 take half a minute.
inline constexpr int maximumKeys = 1000;
// The keys the plug-in reads and writes, spelt as it writes them (plain
// ASCII): the microtuning presets and the key mapping.
inline constexpr const char* ownKeys[] = { "MicrotuningPresets", "KeyMapping" };

// The plug-in's keys are a few words ("MicrotuningPresets"). Each key is
// compared with the keys before it, character by character, at every
// loading: 1,000 keys sharing a prefix take 1-2 ms for each byte of their
// length, whatever the characters (0.05-0.15 s at this bound, and the
// editor reads the file a few times; keys of 4,150 characters took 5 s
// each time).
inline constexpr int maximumKeyBytes = 64;
// "PROPERTIES" and "VALUE" above a stored value, and the 32 levels the
// presets reader allows within a value.
inline constexpr int maximumNesting = 34;
// Elements of the XML form in all: the root, one per key and a presets
// value at its largest (some thousands of presets). Bounds the element tree
// that is built, whatever the shape of the file.
inline constexpr int maximumXmlElements = 8192;
// Attributes of the XML form. The plug-in's elements carry at most 13 (a
// preset); in all, a presets value at its longest carries at most one in
// every 5 characters, and each key two. Distinct attribute names are what
// the parser's name pool grows with: the plug-in writes about 20; 1,024
// names, as long as the file allows, parse in about 0.15 s, where 500,000
// took 5 s.
inline constexpr int maximumAttributesPerElement = 64;
inline constexpr int maximumXmlAttributes = 262144;
inline constexpr int maximumAttributeNames = 1024;

enum class Verdict
{
    accepted,       // the values are those of the file (the plug-in's own keys in its spelling)
    missing,        // no file: nothing to load (accepted)
    notAFile,       // a folder, pipe, socket or device at the file's place (Contents::kind says which)
    danglingLink,   // a symbolic link to a place that does not exist (a drive not mounted)
    linkLoop,       // a symbolic link that leads round in a loop
    tooLarge,       // larger than maximumFileBytes
    expandsTooFar,  // binary content beyond maximumExpandedBytes
    tooManyKeys,    // more than maximumKeys values
    keyTooLong,     // a key longer than maximumKeyBytes
    unsafeXml,      // refused by SafeXmlReader: document type, entities, nesting, element or attribute count
    unreadable,     // neither form, XML that is not UTF-8 text, or a binary form that does not read
                    // to its end exactly (damaged, or not a settings file)
    cannotRead,     // the file, or its status, cannot be read: Contents::error says why
    duplicateKey,   // a key stored twice, compared without case in any locale (Contents::key names it)
    severalElements, // an XML value holding more than one element (Contents::key names its key)
    malformedKey,   // a key that is not valid UTF-8 (damaged: not named, it has no one reading)
    keptChanging,   // another program kept writing into the file all the while it was read (see read())
    notSettled      // read empty, and no quiet time was left within the wait to read it again (see read())
};

// A file read empty, or refused for its content, is read again after this
// long (within the reading's wait) before it is taken as such: another
// program rewriting it in place (writing a shorter version and cutting the
// file to length a moment later, or cutting it and then writing) shows
// such a moment in between.
inline constexpr int quietTimeMs = 250;
// The quiet time in force (quietTimeMs; tests that read many damaged files
// and no other program's writing shorten it).
int getQuietTimeMs() noexcept;
void setQuietTimeForTesting (int milliseconds) noexcept;

// Whether a verdict refuses a file for its bytes (damaged, or beyond a
// limit that only its content can pass): a moment of another program's
// rewrite in place can look so.
bool isForContent (Verdict verdict) noexcept;

struct Contents
{
    Verdict verdict = Verdict::unreadable;
    juce::StringPairArray values;   // empty unless readable
    int error = 0;                  // the system's error number when the file cannot be read
    // The version of the file the values were read from (none when it is
    // missing): what a writer may replace.
    FileStatus::Identity identity;
    const char* kind = nullptr;     // notAFile: what is there ("a pipe")
    juce::String key;               // duplicateKey, severalElements: the key concerned
    juce::String linkTarget;        // danglingLink: where the link leads

    bool isReadable() const noexcept { return verdict == Verdict::accepted || verdict == Verdict::missing; }
    // What the refusal names, for explain(): the key, what is at the file's
    // place, or where a link to nothing leads; empty for the other verdicts.
    juce::String detail() const;
};

// The file's verdict and values. What is at the file's place is first
// looked at through a descriptor that opens nothing, following a symbolic
// link: only a regular file is then opened for reading, through that very
// descriptor and without waiting (a pipe is never opened: a writer waiting
// on it is never let go; a device is never woken), and read from that one
// descriptor: its status, its identity and its bytes all come from it.
// Where it is opened by its name (no /proc: FolderCalls::reopenForReading),
// a file removed or replaced between the look and the opening is looked at
// again (at least once, whatever the deadline; keptChanging when it is
// still so at the deadline).
// A file whose status (size, modification or change time) changed while it
// was read, because another program wrote into it in place, is read again
// from that descriptor, always at least once, whatever the deadline. A file
// read empty (no bytes, or no values) or refused for its content
// (isForContent) is read again after a quiet time (getQuietTimeMs, within
// the deadline) and taken as such only when its status stayed the same all the
// while and it reads the same bytes again; a file that changed meanwhile is
// read again. The tries end at deadline (on
// juce::Time::getMillisecondCounterHiRes; 0: one change's wait from now): a
// change passes its own, so that it waits once. A file still changing on
// the last read is keptChanging. Where less than the quiet time was left,
// the file is read again after what was left: a refusal for its content
// that reads the same then stands (another program may be writing it), and
// an empty file is notSettled, never taken as empty.
Contents read (const juce::File& file, double deadline = 0);

// The same for a file's bytes (the file's size limit included).
Contents readData (const void* data, size_t size);

// The verdict on the file the framework writes from these values in the
// compressed binary form (the form the plug-in stores): too many keys, a
// key too long, or content beyond the limits. The file's size is bounded as if compression
// gained nothing; only content within a little of the limit is compressed
// here, as the framework compresses it, to know the size exactly. A file
// that passes here passes read() once written.
Verdict screenValues (const juce::StringPairArray& values);

// Replaces the values of the settings with those of their file when it is
// readable (no file: no values); otherwise leaves the settings untouched and
// returns false. Sends no change message and writes nothing. The file's
// verdict goes to verdict, and the system's error number (when it cannot be
// read) to error, when given.
// The identity of the file read goes to identity, when given, and what the
// refusal names (Contents::detail) to detail.
// deadline: as for read().
bool reload (juce::PropertiesFile& settings, Verdict* verdict = nullptr, int* error = nullptr,
             FileStatus::Identity* identity = nullptr, juce::String* detail = nullptr, double deadline = 0);

const char* describe (Verdict verdict) noexcept;

// What a refused file is, in words for the user ("it is larger than 4 MiB").
// detail, when known (Contents::detail), names the key held twice, what is
// at the file's place ("it is a pipe, not a regular file") or where a link
// to nothing leads.
juce::String explain (Verdict verdict, const juce::String& detail = {});
} // namespace vantrel::melvane::SettingsFileScreen
