// The `param-text` subcommand: a bare host that loads a module through its
// own entry points, not the framework's hosting, and hands parameters text
// and values as hosts do, byte for byte:
//   VST2: effString2Parameter with the bytes given (an 8-bit host's too),
//         then getParameter and effGetParamDisplay; for each value,
//         setParameter, getParameter and effGetParamDisplay, then the
//         module's chunk saved, another value set and the chunk restored.
//   VST3: the edit controller (created and connected as hosts do):
//         getParamValueByString with the text as UTF-16 and
//         getParamStringByValue of each value.
// Options:
//   --parameters=<name>;<name>...  parameter names (VST3: titles, such as
//                                  "Bypass" or "MIDI CC 0|7")
//   --texts=<hex>,<hex>...         each text's bytes in hexadecimal (VST2:
//                                  as handed over; VST3: read as UTF-8); an
//                                  empty entry is the empty text
//   --values=<v>,<v>...            normalised values
//   --start=<v>                    (VST2) the value set before each text
// The JSON holds, per parameter, each text's result code and the value
// after it (VST2) or returned (VST3) and the text shown for it, and each
// value's text (and, VST2, its value read back and after the restore).
#include "BareModule.h"
#include "HostCommands.h"


#include <cstring>
#include <iostream>
#include <vector>

namespace host
{
namespace
{
// Empty input gives no parts at all, not one empty part; otherwise every separator ends a part, so
// "a,,b" gives "a", "" and "b" and a trailing separator gives a trailing empty part, which is how
// an empty entry in --texts stands for the empty text.
juce::StringArray split (const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray parts;
    if (text.isEmpty())
        return parts;
    int start = 0;
    for (;;)
    {
        // The search starts after the previous separator; a negative result means no separator is
        // left, so the rest of the text becomes the last part.
        const int at = text.indexOfChar (start, separator);
        parts.add (text.substring (start, at < 0 ? text.length() : at));
        if (at < 0)
            return parts;
        start = at + 1;
    }
}

// Each comma-separated entry is read two hex digits at a time, so "4142" gives the bytes 0x41 and
// 0x42; an odd last digit is dropped, e.g. "414" gives only 0x41. With no --texts option the list
// is empty and no text is tried.
std::vector<std::vector<char>> textsOf (const Options& options)
{
    std::vector<std::vector<char>> texts;
    if (! options.has ("texts"))
        return texts;
    for (const auto& hex : split (options.get ("texts"), ','))
    {
        std::vector<char> bytes;
        for (int i = 0; i + 1 < hex.length(); i += 2)
            bytes.push_back ((char) hex.substring (i, i + 2).getHexValue32());
        texts.push_back (std::move (bytes));
    }
    return texts;
}

// With a separator of 0 the digits run together, so the JSON shows each text in the same form as
// the --texts option.
juce::String hexOf (const std::vector<char>& bytes)
{
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}

// Without --values the fallback is the empty text, which split turns into no values; an entry that
// is not a number becomes 0.
std::vector<double> valuesOf (const Options& options)
{
    std::vector<double> values;
    for (const auto& v : split (options.get ("values"), ','))
        values.push_back (v.getDoubleValue());
    return values;
}

//==============================================================================
VstIntPtr VSTCALLBACK vst2HostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    // The module sees a host that answers only the version query and returns 0 for every other
    // request.
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Returns false with the error filled when the module cannot be opened or a named parameter is not
// found; results gathered before that failure are not printed.
bool runVst2 (const juce::String& path, const Options& options, juce::DynamicObject& result, juce::String& error)
{
    AEffect* effect = bare::openVst2 (path, vst2HostCallback, error);
    if (effect == nullptr)
        return false;
    auto dispatch = [effect] (VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    { return effect->dispatcher (effect, op, index, value, ptr, opt); };
    dispatch (effOpen);

    // The buffer starts zeroed, so the text still ends at a terminator if the module writes
    // nothing into it.
    const auto shown = [&] (int index)
    {
        char text[256] {};
        dispatch (effGetParamDisplay, index, 0, text);
        return juce::String::fromUTF8 (text);
    };

    // The start value defaults to 0.25 when --start is not given.
    const float start = (float) options.get ("start", "0.25").getDoubleValue();
    const auto texts = textsOf (options);
    const auto values = valuesOf (options);
    for (const auto& name : split (options.get ("parameters"), ';'))
    {
        // The first parameter whose name matches exactly, case included, is used; the loop stops
        // there.
        int index = -1;
        for (int i = 0; i < effect->numParams && index < 0; ++i)
        {
            char text[256] {};
            dispatch (effGetParamName, i, 0, text);
            if (name == juce::String::fromUTF8 (text))
                index = i;
        }
        if (index < 0)
        {
            error = "no parameter " + name;
            return false;
        }

        juce::DynamicObject::Ptr p = new juce::DynamicObject();
        p->setProperty ("index", index);
        juce::Array<juce::var> textResults;
        // Each text is taken by value because the terminator pushed below must not change the
        // shared list used by the next parameter.
        for (auto bytes : texts)
        {
            // The parameter is reset to the start value before every text, so each text's result
            // does not depend on the text before it; "before" records what the module actually
            // stored.
            effect->setParameter (effect, index, start);
            const float before = effect->getParameter (effect, index);
            // effString2Parameter takes a C string, so a terminator is added; an empty text is
            // handed over as a single zero byte.
            bytes.push_back (0);
            juce::DynamicObject::Ptr t = new juce::DynamicObject();
            // The terminator is left out of the echoed hex, so it matches the entry given on the
            // command line.
            t->setProperty ("text", hexOf ({ bytes.begin(), bytes.end() - 1 }));
            t->setProperty ("result", (int) dispatch (effString2Parameter, index, 0, bytes.data()));
            t->setProperty ("before", before);
            t->setProperty ("value", effect->getParameter (effect, index));
            t->setProperty ("shown", shown (index));
            textResults.add (juce::var (t.get()));
        }
        p->setProperty ("texts", textResults);

        juce::Array<juce::var> valueResults;
        for (const double v : values)
        {
            juce::DynamicObject::Ptr r = new juce::DynamicObject();
            effect->setParameter (effect, index, (float) v);
            r->setProperty ("set", v);
            r->setProperty ("read", effect->getParameter (effect, index));
            r->setProperty ("shown", shown (index));
            // The chunk memory belongs to the module; its bytes are copied at once, and a null
            // pointer gives an empty copy whatever size was returned.
            void* chunk = nullptr;
            const auto size = dispatch (effGetChunk, 0, 0, &chunk);
            const std::vector<char> saved ((const char*) chunk, (const char*) chunk + (chunk != nullptr ? size : 0));
            // The parameter is moved to the far end before the restore, so a working restore is
            // visible: with v = 0.3 the value becomes 1.0, and "restored" should read about 0.3
            // again.
            effect->setParameter (effect, index, v < 0.5 ? 1.0f : 0.0f);
            // The module is handed a buffer the host owns, not the pointer it returned from
            // effGetChunk.
            std::vector<char> restore (saved);
            dispatch (effSetChunk, 0, (VstIntPtr) restore.size(), restore.data());
            r->setProperty ("restored", effect->getParameter (effect, index));
            r->setProperty ("shownRestored", shown (index));
            valueResults.add (juce::var (r.get()));
        }
        p->setProperty ("values", valueResults);
        result.setProperty (name, juce::var (p.get()));
    }

    dispatch (effClose);
    return true;
}

//==============================================================================
using namespace Steinberg;

// String128 is a zero-terminated array of UTF-16 units; it is read in place and converted.
juce::String fromString128 (const Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

bool runVst3 (const juce::String& bundle, const Options& options, juce::DynamicObject& result, juce::String& error)
{
    bare::Vst3Module module;
    if (! module.load (bundle, error))
        return false;
    bare::Vst3Instance instance;
    if (! instance.createAnyAudioComponent (*module.factory))
    {
        error = "no audio component in " + bundle;
        return false;
    }

    // Only a controller that was actually made counts; any other outcome of the creation is
    // reported as having no edit controller.
    if (instance.createController (*module.factory) != bare::Vst3Instance::Controller::made)
    {
        error = "no edit controller in " + bundle;
        return false;
    }
    // The component and controller are connected before any parameter query, as hosts do.
    instance.connect();
    auto* controller = instance.controller;

    const auto texts = textsOf (options);
    const auto values = valuesOf (options);
    for (const auto& name : split (options.get ("parameters"), ';'))
    {
        Vst::ParameterInfo info {};
        bool found = false;
        // The search stops at the first parameter whose title matches exactly, so info is left
        // holding that parameter's details; a failed getParameterInfo call never counts as a
        // match.
        for (int32 i = 0; i < controller->getParameterCount() && ! found; ++i)
            found = controller->getParameterInfo (i, info) == kResultOk && fromString128 (info.title) == name;
        if (! found)
        {
            error = "no parameter " + name;
            return false;
        }

        // Captures info by reference, so it always formats the parameter found for the current
        // name; a refused conversion shows as "<refused>".
        const auto shown = [&] (Vst::ParamValue v)
        {
            Vst::String128 text {};
            return controller->getParamStringByValue (info.id, v, text) == kResultOk ? fromString128 (text)
                                                                                     : juce::String ("<refused>");
        };

        juce::DynamicObject::Ptr p = new juce::DynamicObject();
        p->setProperty ("id", (juce::int64) info.id);
        p->setProperty ("stepCount", (int) info.stepCount);
        juce::Array<juce::var> textResults;
        for (const auto& bytes : texts)
        {
            // The bytes are decoded as UTF-8 before being turned into UTF-16 for the controller.
            const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            // Each code point needs at most two UTF-16 units, plus one for the terminator;
            // copyToUTF16 is given the buffer size in bytes, not units.
            std::vector<Vst::TChar> utf16 ((size_t) text.length() * 2 + 1);
            text.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (utf16.data()),
                              utf16.size() * sizeof (Vst::TChar));
            // Starts at -1, outside the normalised range, so the JSON shows when the controller
            // left the value unwritten.
            Vst::ParamValue value = -1.0;
            juce::DynamicObject::Ptr t = new juce::DynamicObject();
            t->setProperty ("text", hexOf (bytes));
            const auto code = controller->getParamValueByString (info.id, utf16.data(), value);
            t->setProperty ("result", (int) code);
            t->setProperty ("value", value);
            // The value is formatted again only when the controller accepted the text; otherwise
            // "shown" is the empty text.
            t->setProperty ("shown", code == kResultOk ? shown (value) : juce::String());
            textResults.add (juce::var (t.get()));
        }
        p->setProperty ("texts", textResults);

        juce::Array<juce::var> valueResults;
        // Values only go through getParamStringByValue here; nothing is set on the controller or
        // the component.
        for (const double v : values)
        {
            juce::DynamicObject::Ptr r = new juce::DynamicObject();
            r->setProperty ("set", v);
            r->setProperty ("shown", shown (v));
            valueResults.add (juce::var (r.get()));
        }
        p->setProperty ("values", valueResults);
        result.setProperty (name, juce::var (p.get()));
    }

    return true;
}
} // namespace

// A path ending in ".vst3" is opened as VST3 and any other path as VST2; the exit code is 2
// without a module, 1 on a failure (message on standard error, no JSON) and 0 once the JSON is
// printed.
int runParameterText (const Options& options)
{
    if (options.positional.isEmpty())
    {
        std::cerr << "param-text: no module given\n";
        return 2;
    }
    const auto path = options.positional[0];
    const bool vst3 = path.endsWith (".vst3");
    juce::DynamicObject::Ptr parameters = new juce::DynamicObject();
    juce::String error;
    if (! (vst3 ? runVst3 (path, options, *parameters, error) : runVst2 (path, options, *parameters, error)))
    {
        std::cerr << "param-text: " << error << "\n";
        return 1;
    }
    juce::DynamicObject::Ptr result = new juce::DynamicObject();
    result->setProperty ("format", vst3 ? "VST3" : "VST2");
    result->setProperty ("parameters", juce::var (parameters.get()));
    printJson (juce::var (result.get()));
    return 0;
}
} // namespace host
