// How long the plug-in takes to load (the processor built and its settings
// opened), the editor to open in the microtuning view, and the presets
// list to open from it, for settings files of every shape the screen and
// the presets reader accept at their limits, and for hostile ones they
// refuse. Each figure is printed beside the same step with an empty
// settings file and the difference is checked against its goal: a file
// adds under 1 s to each step, and 3,500 real presets open the list in
// under 1 s.
//
// Needs a display (run it under xvfb-run). The settings live in a
// temporary home folder; nothing of the user's is read or written.
#include "editor/MelvanePluginEditor.h"
#include "model/settings/MicrotuningPresets.h"
#include "editor/Peer.h"
#include "model/plugin/MelvanePlugin.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileScreen.h"
#include "uikit/components/Dialog.h"
#include "uikit/components/EditablePopupMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vantrel;
using namespace vantrel::melvane;

namespace
{
// Without a window manager the display reports harmless errors that would
// end the program.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

bool pumpUntil (const std::function<bool()>& condition, int limitMs = 120000)
{
    const auto end = nowMs() + limitMs;
    while (! condition())
    {
        if (nowMs() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

// A preset as users make them: some whole cents, some dragged to odd values
// (written with 16 digits), about 290 characters.
juce::String preset (const juce::String& name, juce::Random& random)
{
    juce::XmlElement e ("Preset");
    e.setAttribute ("Name", name);
    for (int d = 0; d < 12; ++d)
    {
        const float cents = random.nextFloat() * 100.0f - 50.0f;
        e.setAttribute ("Tuning" + juce::String (d), d % 2 == 0 ? (double) std::round (cents) : (double) cents);
    }
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

juce::String presetsValue (const juce::String& children)
{
    return "<MicrotuningPresets>" + children + "</MicrotuningPresets>";
}

juce::String presetsValue (const juce::StringArray& children)
{
    return presetsValue (children.joinIntoString (""));
}

// A settings file in the compressed binary form, as the framework writes it.
void writeCompressed (const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& pairs)
{
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    out.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));
    juce::GZIPCompressorOutputStream zipped (out, 9);
    zipped.writeInt ((int) pairs.size());
    for (const auto& [key, value] : pairs)
    {
        zipped.writeString (key);
        zipped.writeString (value);
    }
}

// 1,000 keys of this many UTF-8 bytes sharing all but their last four, of
// four-byte characters (the slowest to compare) or of one-byte ones.
void writeLongKeys (const juce::File& file, int bytes, bool wide)
{
    const auto each = wide ? 4 : 1;
    const auto prefix = juce::String::repeatedString (juce::String::charToString (wide ? 0x1F600 : 'k'), (bytes - 4) / each)
                      + juce::String::repeatedString ("k", (bytes - 4) % each);
    std::vector<std::pair<juce::String, juce::String>> pairs;
    for (int i = 0; i < SettingsFileScreen::maximumKeys; ++i)
        pairs.emplace_back (prefix + juce::String (i).paddedLeft ('0', 4), "1");
    writeCompressed (file, pairs);
}

// An attribute name: the shared prefix, then the number in as few
// characters as can be (a letter, then digits and letters).
std::string attributeName (const std::string& prefix, int i)
{
    static const char* const digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string code (1, digits[10 + i % 52]);
    for (int rest = i / 52; rest > 0; rest /= 62)
        code.insert (1, 1, digits[rest % 62]);
    return prefix + code;
}

// Elements of this tag carrying count attributes in all, perElement each,
// named round-robin from names distinct names sharing the prefix. (Built
// as a standard string: appending to the framework's string looks for its
// end each time.)
juce::String elementsWithAttributes (const char* tag, int count, int perElement, int names, const std::string& prefix)
{
    std::string s;
    for (int done = 0; done < count;)
    {
        s += "<" + std::string (tag);
        for (int i = 0; i < perElement && done < count; ++i, ++done)
            s += " " + attributeName (prefix, done % names) + "=\"\"";
        s += "/>";
    }
    return s;
}

// The XML form with one more key besides the presets, whose value is the
// given elements (the framework parses the whole file).
void writeXmlWithValue (const juce::File& file, const juce::String& elements)
{
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"other\"><Other>"
                          + elements + "</Other></VALUE></PROPERTIES>\n");
}

// The XML form as older writers and hand edits leave it: every value
// stored escaped in a val= attribute (the presets' markup as "&lt;",
// "&quot;" and the like).
void writeXmlEscaped (const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& pairs)
{
    juce::XmlElement doc ("PROPERTIES");
    for (const auto& [key, value] : pairs)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        e->setAttribute ("val", value);
    }
    file.replaceWithText (doc.toString());
}

// A presets value of exactly this many characters: real presets with
// 40-letter names as many as fit, the last one's name filling the rest.
juce::String realPresetsFilling (int length)
{
    juce::Random random (3);
    const auto head = presetsValue (juce::String());
    std::string children;
    for (int i = 0;; ++i)
    {
        auto next = preset (juce::String (i).paddedLeft ('p', 40), random);
        const auto room = length - head.length() - (int) children.size();
        if (room - next.length() < 400)
        {
            next = next.replace (juce::String (i).paddedLeft ('p', 40), juce::String (i).paddedLeft ('p', room - next.length() + 40));
            children += next.toStdString();
            return presetsValue (juce::String (children));
        }
        children += next.toStdString();
    }
}

// This many entity references in a row.
juce::String references (const char* reference, int count)
{
    std::string s;
    s.reserve ((size_t) count * std::strlen (reference));
    for (int i = 0; i < count; ++i)
        s += reference;
    return juce::String (s);
}

struct Shape
{
    const char* what;
    std::function<void (juce::PropertiesFile&)> fill; // values written in the plug-in's own form
    std::function<void (const juce::File&)> write;    // or the file written directly
    bool refused = false;
    bool realPresets = false;
};

std::vector<Shape> shapes()
{
    std::vector<Shape> list;
    list.push_back ({ "no user presets", [] (juce::PropertiesFile&) {}, {} });

    list.push_back ({ "3,500 real presets (about 1 MiB)", [] (juce::PropertiesFile& s)
    {
        juce::Random random (1);
        juce::StringArray children;
        for (int i = 0; i < 3500; ++i)
            children.add (preset ("Preset " + juce::String (i), random));
        s.setValue (MicrotuningPresets::settingsKey, presetsValue (children));
    }, {}, false, true });

    list.push_back ({ "the most presets, the smallest form", [] (juce::PropertiesFile& s)
    {
        juce::StringArray children;
        for (int i = 0; i < MicrotuningPresets::maximumPresets; ++i)
            children.add ("<a/>");
        s.setValue (MicrotuningPresets::settingsKey, presetsValue (children));
    }, {} });

    list.push_back ({ "the most presets with names filling the longest value", [] (juce::PropertiesFile& s)
    {
        juce::StringArray children;
        const int each = MicrotuningPresets::maximumStoredLength / MicrotuningPresets::maximumPresets - 20;
        for (int i = 0; i < MicrotuningPresets::maximumPresets; ++i)
            children.add ("<a Name=\"" + juce::String::repeatedString ("n", each) + "\"/>");
        s.setValue (MicrotuningPresets::settingsKey, presetsValue (children));
    }, {} });

    list.push_back ({ "1,000 keys filling the expanded limit, and real presets", [] (juce::PropertiesFile& s)
    {
        juce::Random random (2);
        juce::StringArray children;
        for (int i = 0; i < 3000; ++i)
            children.add (preset ("Preset " + juce::String (i), random));
        const auto value = presetsValue (children);
        s.setValue (MicrotuningPresets::settingsKey, value);
        const int keys = SettingsFileScreen::maximumKeys - 1;
        const auto room = SettingsFileScreen::maximumExpandedBytes - 64 * 1024 - value.getNumBytesAsUTF8();
        const auto filler = juce::String::repeatedString ("v", (int) (room / keys) - 16);
        for (int i = 0; i < keys; ++i)
            s.setValue ("key" + juce::String (i), filler);
    }, {} });

    list.push_back ({ "XML form: the most elements the screen reads", {}, [] (const juce::File& file)
    {
        juce::String text ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"MicrotuningPresets\"><MicrotuningPresets>");
        for (int i = 0; i < MicrotuningPresets::maximumPresets; ++i)
            text << "<a/>";
        text << "</MicrotuningPresets></VALUE>";
        for (int i = 0; i < SettingsFileScreen::maximumKeys - 1; ++i)
            text << "<VALUE name=\"key" << i << "\" val=\"1\"/>";
        text << "</PROPERTIES>";
        file.replaceWithText (text);
    } });

    // What makes the framework's loading slow, at the screen's and the
    // presets reader's bounds.
    list.push_back ({ "1,000 keys at the key bound, sharing a prefix", {}, [] (const juce::File& file)
    {
        writeLongKeys (file, SettingsFileScreen::maximumKeyBytes, true);
    } });

    list.push_back ({ "XML form: the most attribute names, long, filling it", {}, [] (const juce::File& file)
    {
        const int names = SettingsFileScreen::maximumAttributeNames - 1; // and the key's "name"
        const int room = (int) (SettingsFileScreen::maximumFileBytes - 4096) / names - 16;
        writeXmlWithValue (file, elementsWithAttributes ("a", names, SettingsFileScreen::maximumAttributesPerElement, names,
                                                         std::string ((size_t) room, 'n')));
    } });

    list.push_back ({ "XML form: the most attributes in all", {}, [] (const juce::File& file)
    {
        writeXmlWithValue (file, elementsWithAttributes ("a", SettingsFileScreen::maximumXmlAttributes - 1,
                                                         SettingsFileScreen::maximumAttributesPerElement,
                                                         SettingsFileScreen::maximumAttributesPerElement, "n"));
    } });

    list.push_back ({ "XML form: the most elements, each a long tag of its own", {}, [] (const juce::File& file)
    {
        const int elements = SettingsFileScreen::maximumXmlElements - 4;
        const std::string prefix ((size_t) (SettingsFileScreen::maximumFileBytes - 4096) / elements / 2 - 8, 't');
        std::string s;
        for (int i = 0; i < elements; ++i)
            s += "<" + prefix + std::to_string (i) + "></" + prefix + std::to_string (i) + ">";
        writeXmlWithValue (file, s);
    } });

    list.push_back ({ "presets: the most attribute names, long, filling the value", [] (juce::PropertiesFile& s)
    {
        const int names = 256;
        const int room = MicrotuningPresets::maximumStoredLength / names - 8;
        s.setValue (MicrotuningPresets::settingsKey,
                    presetsValue (elementsWithAttributes ("Preset", names, 64, names, std::string ((size_t) room, 'n'))));
    }, {} });

    list.push_back ({ "presets: the most attributes, 64 a preset", [] (juce::PropertiesFile& s)
    {
        const int presets = (MicrotuningPresets::maximumStoredLength - 64) / (9 + 64 * 7);
        s.setValue (MicrotuningPresets::settingsKey, presetsValue (elementsWithAttributes ("Preset", presets * 64, 64, 256, "n")));
    }, {} });

    // Values full of entity references, which the framework's parser
    // decodes one append at a time, at the bounds.
    list.push_back ({ "XML form: presets escaped in val=, 1,048,576 characters", {}, [] (const juce::File& file)
    {
        writeXmlEscaped (file, { { MicrotuningPresets::settingsKey, realPresetsFilling (MicrotuningPresets::maximumStoredLength) } });
    }, false, true });

    list.push_back ({ "XML form: 6,000 presets escaped in val=, filling the value", {}, [] (const juce::File& file)
    {
        const auto tail = juce::String ("\"/>");
        const auto head = presetsValue (juce::String());
        const int each = (MicrotuningPresets::maximumStoredLength - head.length()) / MicrotuningPresets::maximumPresets;
        juce::StringArray children;
        for (int i = 0; i < MicrotuningPresets::maximumPresets; ++i)
            children.add ("<Preset Name=\"" + juce::String (i).paddedLeft ('n', each - 17) + tail);
        writeXmlEscaped (file, { { MicrotuningPresets::settingsKey, presetsValue (children) } });
    } });

    list.push_back ({ "XML form: 4 MiB of \"&lt;\" in one val=", {}, [] (const juce::File& file)
    {
        const auto head = juce::String ("<PROPERTIES><VALUE name=\"other\" val=\"");
        const auto tail = juce::String ("\"/></PROPERTIES>");
        const int count = ((int) SettingsFileScreen::maximumFileBytes - head.length() - tail.length()) / 4;
        file.replaceWithText (head + references ("&lt;", count) + tail);
    } });

    list.push_back ({ "XML form: 4 MiB of \"&lt;\" in one value's text", {}, [] (const juce::File& file)
    {
        const auto head = juce::String ("<PROPERTIES><VALUE name=\"other\"><Other>");
        const auto tail = juce::String ("</Other></VALUE></PROPERTIES>");
        const int count = ((int) SettingsFileScreen::maximumFileBytes - head.length() - tail.length()) / 4;
        file.replaceWithText (head + references ("&lt;", count) + tail);
    } });

    list.push_back ({ "a preset name of 262,000 \"&lt;\"", [] (juce::PropertiesFile& s)
    {
        s.setValue (MicrotuningPresets::settingsKey,
                    presetsValue ("<Preset Name=\"" + references ("&lt;", 262000) + "\"/>"));
    }, {} });

    list.push_back ({ "XML form: the same, escaped in val= (524,000 references)", {}, [] (const juce::File& file)
    {
        writeXmlEscaped (file, { { MicrotuningPresets::settingsKey,
                                   presetsValue ("<Preset Name=\"" + references ("&lt;", 262000) + "\"/>") } });
    } });

    // The same shapes beyond the bounds (as they were found).
    list.push_back ({ "1,000 keys of 4,150 characters (refused)", {}, [] (const juce::File& file)
    {
        writeLongKeys (file, 4150, false);
    }, true });

    list.push_back ({ "XML form: 500,000 attribute names in 4 MB (refused)", {}, [] (const juce::File& file)
    {
        writeXmlWithValue (file, elementsWithAttributes ("a", 500000, 500000, 500000, {}));
    }, true });

    list.push_back ({ "presets: 149,000 attribute names (refused)", [] (juce::PropertiesFile& s)
    {
        s.setValue (MicrotuningPresets::settingsKey, presetsValue (elementsWithAttributes ("Preset", 149000, 149000, 149000, {})));
    }, {}, true });

    list.push_back ({ "262,000 empty presets in about 1 KB (refused)", [] (juce::PropertiesFile& s)
    {
        s.setValue (MicrotuningPresets::settingsKey,
                    "<MicrotuningPresets>" + juce::String::repeatedString ("<a/>", 262000) + "</MicrotuningPresets>");
    }, {}, true });

    list.push_back ({ "a value one character too long (refused)", [] (juce::PropertiesFile& s)
    {
        const auto head = juce::String ("<MicrotuningPresets><a Name=\"");
        const auto tail = juce::String ("\"/></MicrotuningPresets>");
        s.setValue (MicrotuningPresets::settingsKey,
                    head + juce::String::repeatedString ("n", MicrotuningPresets::maximumStoredLength + 1 - head.length() - tail.length()) + tail);
    }, {}, true });
    return list;
}

struct Figures
{
    double loadMs = -1, editorMs = -1, listMs = -1;
    int rows = 0;
    bool dialog = false;
    juce::int64 fileBytes = 0;
    int valueLength = 0;
};

Figures measure (const Shape& shape)
{
    const auto file = getSettingsOptions (true).getDefaultFile();
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    if (shape.write)
        shape.write (file);
    else
    {
        auto options = getSettingsOptions (true);
        options.millisecondsBeforeSaving = -1; // one write at the end
        juce::PropertiesFile settings (options);
        shape.fill (settings);
        settings.saveIfNeeded();
    }

    Figures f;
    f.fileBytes = file.getSize();
    // Through the screen: the framework alone would take its time over the
    // hostile shapes here already.
    f.valueLength = SettingsFileScreen::read (file).values[MicrotuningPresets::settingsKey].length();

    // Loading: what a host does before the editor, and the settings opened
    // as the editor (or a host's first look at it) opens them.
    auto start = nowMs();
    auto plugin = std::make_unique<MelvanePlugin>();
    plugin->setRateAndBufferSizeDetails (44100.0, 512);
    plugin->prepareToPlay (44100.0, 512);
    plugin->settings.getUserSettings();
    f.loadMs = nowMs() - start;
    plugin->pluginState.selectedView.setValue (Peer::microtuningView, 0);

    start = nowMs();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    pumpUntil ([&] { return editor->isShowing(); });
    f.editorMs = nowMs() - start;

    auto* peer = dynamic_cast<MelvanePluginEditor*> (editor.get())->getPeer();
    auto& box = peer->getMicrotuningEditor().getPresetsBox();
    const auto shownDialog = [&]() -> Dialog*
    {
        for (auto* c : editor->getChildren())
            if (auto* d = dynamic_cast<Dialog*> (c); d != nullptr && d->isVisible())
                return d;
        return nullptr;
    };
    const auto listOpen = [&] { return box.getPopup() != nullptr && box.getPopup()->isShowing(); };

    // A refused file shows its message instead of the list; once it is
    // acknowledged, the next opening shows the list (both openings count,
    // not the user's reading).
    start = nowMs();
    box.showPopup();
    pumpUntil ([&] { return listOpen() || shownDialog() != nullptr; });
    f.listMs = nowMs() - start;
    if (auto* dialog = shownDialog())
    {
        f.dialog = true;
        dialog->getButton (0)->triggerClick();
        pumpUntil ([&] { return shownDialog() == nullptr; });
        start = nowMs();
        box.showPopup();
        pumpUntil (listOpen);
        f.listMs += nowMs() - start;
    }
    f.rows = box.getNumItems() - MicrotuningPresets::numBuiltIns;

    if (auto* popup = box.getPopup())
        popup->select (-1);
    editor.reset();
    pumpUntil ([] { return true; });
    plugin->releaseResources();
    plugin.reset();
    return f;
}
} // namespace

int main()
{
    XSetErrorHandler (ignoreXError);
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("melvane-preset-bench", "", false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        std::printf ("%-60s %8s %8s %5s %8s %7s %9s %7s %8s %7s\n", "settings file", "bytes", "chars", "rows", "load ms",
                     "+ms", "editor ms", "+ms", "list ms", "+ms");
        const auto list = shapes();
        measure (list.front()); // what is done once in a process (fonts, the first window) is no file's cost
        Figures base;
        bool first = true;
        for (const auto& shape : list)
        {
            const auto f = measure (shape);
            if (first)
                base = f, first = false;
            const double addedLoad = f.loadMs - base.loadMs, addedEditor = f.editorMs - base.editorMs,
                         addedList = f.listMs - base.listMs;
            std::printf ("%-60s %8lld %8d %5d %8.1f %7.1f %9.1f %7.1f %8.1f %7.1f%s\n", shape.what, (long long) f.fileBytes,
                         f.valueLength, f.rows, f.loadMs, addedLoad, f.editorMs, addedEditor, f.listMs, addedList,
                         f.dialog ? "  (message first)" : "");
            const bool ok = addedLoad < 1000.0 && addedEditor < 1000.0 && addedList < 1000.0
                         && (! shape.realPresets || f.listMs < 1000.0) && f.dialog == shape.refused;
            if (! ok)
            {
                std::printf ("  ^ misses its goal\n");
                status = 1;
            }
        }
        std::printf ("goal: each file adds under 1000 ms to each step; 3,500 real presets open the list in under "
                     "1000 ms; refused files show the message\n");
    }
    home.deleteRecursively();
    return status;
}
