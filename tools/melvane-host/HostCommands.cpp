#include "HostCommands.h"
#include "RealtimeProbe.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <locale>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace host
{
namespace
{
// Below this rate the plug-in refuses to prepare and reports no latency.
constexpr double lowestAcceptedRate = 11025.0;

bool preparedAtAcceptedRate (double sampleRate)
{
    return sampleRate >= lowestAcceptedRate;
}

juce::var describeBuses (juce::AudioProcessor& processor, bool isInput)
{
    juce::Array<juce::var> list;
    for (int i = 0; i < processor.getBusCount (isInput); ++i)
    {
        auto* bus = processor.getBus (isInput, i);
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("name", bus->getName());
        obj->setProperty ("channels", bus->getNumberOfChannels());
        obj->setProperty ("defaultChannels", bus->getDefaultLayout().size());
        list.add (juce::var (obj));
    }
    return list;
}

juce::var describeLayouts (juce::AudioProcessor& processor)
{
    juce::Array<juce::var> list;
    for (int in = 1; in <= 3; ++in)
        for (int out = 1; out <= 3; ++out)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (in));
            layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (out));
            auto* obj = new juce::DynamicObject();
            obj->setProperty ("in", in);
            obj->setProperty ("out", out);
            obj->setProperty ("supported", processor.checkBusesLayoutSupported (layout));
            list.add (juce::var (obj));
        }
    return list;
}

juce::var describeParameters (juce::AudioProcessor& processor)
{
    juce::Array<juce::var> list;
    for (auto* p : processor.getParameters())
    {
        auto* obj = new juce::DynamicObject();
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            obj->setProperty ("id", hosted->getParameterID());
        obj->setProperty ("name", p->getName (256));
        obj->setProperty ("label", p->getLabel());
        obj->setProperty ("default", p->getDefaultValue());
        obj->setProperty ("value", p->getValue());
        obj->setProperty ("defaultText", p->getText (p->getDefaultValue(), 256));
        obj->setProperty ("minText", p->getText (0.0f, 256));
        obj->setProperty ("maxText", p->getText (1.0f, 256));
        obj->setProperty ("steps", p->getNumSteps());
        obj->setProperty ("automatable", p->isAutomatable());
        list.add (juce::var (obj));
    }
    return list;
}

// Parses "60", "E4", "C#3", "Eb5" (C4 = 60).
int parseNote (const juce::String& text)
{
    // ASCII only, whatever the locale.
    const auto t = text.trimCharactersAtStart (" \t").trimCharactersAtEnd (" \t");
    if (t.containsOnly ("0123456789"))
        return t.getIntValue();
    static const int offsets[] = { 9, 11, 0, 2, 4, 5, 7 }; // A..G
    const auto letter = t[0] >= 'a' && t[0] <= 'z' ? t[0] - 'a' + 'A' : t[0];
    if (letter < 'A' || letter > 'G')
        return -1;
    int note = offsets[letter - 'A'];
    int i = 1;
    for (; i < t.length() && (t[i] == '#' || t[i] == 'b'); ++i)
        note += t[i] == '#' ? 1 : -1;
    const int octave = t.substring (i).getIntValue();
    return juce::jlimit (0, 127, (octave + 1) * 12 + note);
}

bool collectMidi (const Options& options, double sampleRate, juce::MidiBuffer& midi,
                  juce::String& error)
{
    if (options.has ("midi"))
    {
        juce::FileInputStream in (juce::File::getCurrentWorkingDirectory().getChildFile (options.get ("midi")));
        juce::MidiFile file;
        if (! in.openedOk() || ! file.readFrom (in))
        {
            error = "cannot read MIDI file " + options.get ("midi");
            return false;
        }
        file.convertTimestampTicksToSeconds();
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (auto* e : *file.getTrack (t))
                if (! e->message.isMetaEvent())
                    midi.addEvent (e->message, (int) std::lround (e->message.getTimeStamp() * sampleRate));
    }
    if (options.has ("notes"))
    {
        for (const auto& item : juce::StringArray::fromTokens (options.get ("notes"), ",", ""))
        {
            juce::StringArray parts = juce::StringArray::fromTokens (item, ":", "");
            const int note = parts.size() == 3 ? parseNote (parts[0]) : -1;
            if (note < 0)
            {
                error = "bad note: " + item;
                return false;
            }
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100),
                           (int) std::lround (parts[1].getDoubleValue() * sampleRate));
            midi.addEvent (juce::MidiMessage::noteOff (1, note),
                           (int) std::lround (parts[2].getDoubleValue() * sampleRate));
        }
    }
    return true;
}

bool isVst2 (juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == "VST";
}

// The plug-in's own chunk. The framework's VST2 host saves its state as a
// bank file around the chunk, so the chunk is asked for directly. Under
// VST3 the framework's host wraps the component state (the plug-in's chunk
// followed by the client's private data) in an element "VST3PluginState".
juce::MemoryBlock pluginChunkOf (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState)
{
    if (isVst2 (plugin))
    {
        juce::MemoryBlock chunk;
        juce::VSTPluginFormat::getChunkData (&plugin, chunk, false);
        return chunk;
    }
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        return hostState;
    juce::MemoryBlock component;
    if (auto* child = xml->getChildByName ("IComponent"))
        component.fromBase64Encoding (child->getAllSubText());
    // The framework's chunk: 8 header bytes, the text and its terminator.
    if (component.getSize() > 8)
    {
        const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        if (textLength + 9 <= component.getSize())
            component.setSize (textLength + 9);
    }
    return component;
}

// Hands a raw plug-in chunk to the module the way each format carries it:
// under VST2 as the plug-in's own chunk (not a bank file), under VST3
// wrapped the way the framework's VST3 host expects it. Returns whether the
// host accepted the call.
bool loadPluginChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    if (isVst2 (plugin))
        return juce::VSTPluginFormat::setChunkData (&plugin, chunk.getData(), (int) chunk.getSize(), false);
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    return true;
}

bool loadPluginChunkFile (juce::AudioPluginInstance& plugin, const juce::String& path, juce::String& error)
{
    juce::MemoryBlock data;
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (path).loadFileAsData (data))
    {
        error = "cannot read chunk file " + path;
        return false;
    }
    if (! loadPluginChunk (plugin, data))
    {
        error = "the module did not take the chunk " + path;
        return false;
    }
    return true;
}

bool loadStateFile (juce::AudioProcessor& processor, const juce::String& path, juce::String& error)
{
    juce::MemoryBlock data;
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (path).loadFileAsData (data))
    {
        error = "cannot read state file " + path;
        return false;
    }
    processor.setStateInformation (data.getData(), (int) data.getSize());
    return true;
}
} // namespace

int runInfo (const Options& options)
{
    if (options.positional.size() < 1)
        return fail ("usage: info <module> [--sample-rate=R] [--block-size=B] [--channels=1|2]");

    const double sampleRate = options.get ("sample-rate", "44100").getDoubleValue();
    const int blockSize = options.get ("block-size", "512").getIntValue();
    const int channels = options.get ("channels", "2").getIntValue();

    juce::String error;
    auto plugin = loadModule (options.positional[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        return fail (error);

    auto* result = new juce::DynamicObject();
    result->setProperty ("name", plugin->getName());
    result->setProperty ("vendor", plugin->getPluginDescription().manufacturerName);
    result->setProperty ("version", plugin->getPluginDescription().version);
    result->setProperty ("format", plugin->getPluginDescription().pluginFormatName);
    result->setProperty ("uniqueId", plugin->getPluginDescription().uniqueId);
    result->setProperty ("category", plugin->getPluginDescription().category);
    result->setProperty ("acceptsMidi", plugin->acceptsMidi());
    result->setProperty ("producesMidi", plugin->producesMidi());
    result->setProperty ("tailSeconds", plugin->getTailLengthSeconds());
    result->setProperty ("programs", plugin->getNumPrograms());
    result->setProperty ("hasEditor", plugin->hasEditor());
    result->setProperty ("inputs", describeBuses (*plugin, true));
    result->setProperty ("outputs", describeBuses (*plugin, false));
    result->setProperty ("layouts", describeLayouts (*plugin));

    const bool layoutOk = setChannelLayout (*plugin, channels);
    result->setProperty ("layoutAccepted", layoutOk);
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    result->setProperty ("latency", settleLatency (*plugin, layoutOk && preparedAtAcceptedRate (sampleRate)));
    result->setProperty ("parameters", describeParameters (*plugin));
    plugin->releaseResources();

    printJson (juce::var (result));
    return 0;
}

int runRender (const Options& options)
{
    if (options.positional.size() < 3)
        return fail ("usage: render <module> <in.wav> <out.wav> [options]");

    juce::String error;
    AudioFile input;
    if (! readAudioFile (options.positional[1], input, error))
        return fail (error);
    if (input.channels < 1)
        return fail ("input has no channels");

    const int blockSize = juce::jmax (1, options.get ("block-size", "512").getIntValue());
    auto plugin = loadModule (options.positional[0], input.sampleRate, blockSize, error);
    if (plugin == nullptr)
        return fail (error);

    if (! setChannelLayout (*plugin, input.channels))
        return fail ("the module refuses " + juce::String (input.channels) + " channels");

    if (options.has ("state") && ! loadStateFile (*plugin, options.get ("state"), error))
        return fail (error);
    if (options.has ("load-chunk") && ! loadPluginChunkFile (*plugin, options.get ("load-chunk"), error))
        return fail (error);
    if (! applyParameters (*plugin, options.params, options.has ("normalised"), error))
        return fail (error);

    juce::MidiBuffer allMidi;
    if (! collectMidi (options, input.sampleRate, allMidi, error))
        return fail (error);

    plugin->setRateAndBufferSizeDetails (input.sampleRate, blockSize);
    plugin->prepareToPlay (input.sampleRate, blockSize);
    const int latency = settleLatency (*plugin, preparedAtAcceptedRate (input.sampleRate));

    const bool bypass = options.has ("bypass");
    auto* bypassParameter = plugin->getBypassParameter();
    if (bypass && bypassParameter != nullptr)
        bypassParameter->setValueNotifyingHost (1.0f);

    const int frames = input.frames();
    const int channels = input.channels;
    AudioFile output;
    output.sampleRate = input.sampleRate;
    output.channels = channels;
    output.interleaved.assign (input.interleaved.size(), 0.0f);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer blockMidi;
    int midiOutEvents = 0;
    juce::Array<juce::var> midiOut;
    bool finite = true;
    int denormals = 0;

    // --automate=<rng start value>: every parameter of the plug-in (not
    // bypass, not the MIDI controllers the VST3 client adds as parameters)
    // gets a random value before every block.
    // --automate-midi-controllers: the MIDI controllers the VST3 client adds
    // as parameters get a random value before every block too (every
    // parameter of the module but bypass changes in every block).
    // --automate-in-callback (VST2 modules): those values are set on the
    // audio thread right before each process call, inside the counted
    // callback, the way VST2 hosts play automation back (setParameter). A
    // VST3 host hands its changes over inside the process call anyway (see
    // --playing); this host's audio thread is its message thread, so setting
    // them there would instead call the module's edit controller.
    const bool automate = options.has ("automate");
    const bool automateInCallback = automate && options.has ("automate-in-callback");
    if (automateInCallback && ! isVst2 (*plugin))
        return fail ("--automate-in-callback is for VST2 modules");
    const bool automateControllers = options.has ("automate-midi-controllers");
    juce::Array<juce::AudioProcessorParameter*> automated;
    for (auto* p : plugin->getParameters())
        if (p != bypassParameter && (automateControllers || ! p->getName (256).startsWith ("MIDI CC")))
            automated.add (p);
    std::mt19937 rng ((unsigned) options.get ("automate", "1").getLargeIntValue());
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    // --trace-params: every change of a parameter's value seen after a block,
    // with the module's own text of it (a VST2 module writes only the text of
    // its current value; the framework's host would print the number).
    const bool traceParams = options.has ("trace-params");
    juce::Array<juce::var> paramChanges;
    std::vector<float> lastValues;
    for (auto* p : plugin->getParameters())
        lastValues.push_back (p->getValue());

    // --trace-state=<prefix>,...: after every block, every change of a
    // value in the plug-in's own chunk whose tag starts with a prefix.
    const auto statePrefixes = juce::StringArray::fromTokens (options.get ("trace-state"), ",", "");
    juce::Array<juce::var> stateChanges;
    std::map<juce::String, juce::String> lastState;
    const auto traceState = [&] (int block)
    {
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        const auto chunk = pluginChunkOf (*plugin, hostState);
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        if (xml == nullptr)
            return;
        for (auto* child : xml->getChildIterator())
        {
            const auto tag = child->getTagName();
            bool wanted = false;
            for (const auto& prefix : statePrefixes)
                wanted = wanted || tag.startsWith (prefix);
            const auto value = child->getStringAttribute ("currentValue");
            if (! wanted || lastState[tag] == value)
                continue;
            const bool first = lastState[tag].isEmpty();
            lastState[tag] = value;
            if (first)
                continue;
            auto* obj = new juce::DynamicObject();
            obj->setProperty ("block", block);
            obj->setProperty ("tag", tag);
            obj->setProperty ("value", value);
            stateChanges.add (juce::var (obj));
        }
    };
    if (! statePrefixes.isEmpty())
        traceState (-1);

    // --block-pause-ms=<ms>: the host's message loop runs this long after
    // each block (time for the module's own messages to arrive).
    const int pauseMs = options.get ("block-pause-ms", "0").getIntValue();

    // --count-realtime=<first block>: from that block on, counts the heap
    // allocations, releases and blocking lock calls that the plug-in module
    // makes (with its code on the stack) on this thread inside its audio
    // callback (the VST3 host's parameter changes are delivered inside it;
    // with --automate-in-callback the VST2 host's setParameter calls too).
    // The host's own work around the call is not counted.
    const int countFrom = options.has ("count-realtime") ? juce::jmax (0, options.get ("count-realtime").getIntValue()) : -1;
    bool probeScoped = false;
    if (countFrom >= 0)
    {
        const auto moduleFile = juce::File (plugin->getPluginDescription().fileOrIdentifier);
        const auto objectName = moduleFile.isDirectory() ? moduleFile.getFileNameWithoutExtension() + ".so"
                                                         : moduleFile.getFileName();
        probeScoped = realtimeprobe::setScope (objectName.toRawUTF8());
    }
    realtimeprobe::Counts realtime;
    int countedBlocks = 0;

    // --toggle-bypass=<blocks>: the host switches bypass on and off every
    // that many blocks.
    const int toggleBypass = options.get ("toggle-bypass", "0").getIntValue();

    // --playing: the host's transport plays. The VST3 client then hands the
    // host's parameter changes to the plug-in only inside the audio callback
    // (while stopped its controller sets them at once, on the host's thread).
    struct PlayingTransport : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setIsPlaying (true);
            return position;
        }
    };
    static PlayingTransport playingTransport;
    if (options.has ("playing"))
        plugin->setPlayHead (&playingTransport);

    int blockIndex = 0;
    for (int start = 0; start < frames; start += blockSize, ++blockIndex)
    {
        if (toggleBypass > 0 && bypassParameter != nullptr)
            bypassParameter->setValueNotifyingHost ((blockIndex / toggleBypass) % 2 == 1 ? 1.0f : 0.0f);
        const int n = juce::jmin (blockSize, frames - start);
        if (automate && ! automateInCallback)
            for (auto* p : automated)
                p->setValueNotifyingHost (unit (rng));
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, input.interleaved[(size_t) (start + i) * (size_t) channels + (size_t) c]);

        blockMidi.clear();
        for (const auto metadata : allMidi)
            if (metadata.samplePosition >= start && metadata.samplePosition < start + n)
                blockMidi.addEvent (metadata.getMessage(), metadata.samplePosition - start);

        const bool counting = countFrom >= 0 && blockIndex >= countFrom;
        if (counting)
            realtimeprobe::arm();
        if (automateInCallback)
            for (auto* p : automated)
                p->setValue (unit (rng));
        if (bypass && bypassParameter == nullptr)
            plugin->processBlockBypassed (buffer, blockMidi);
        else
            plugin->processBlock (buffer, blockMidi);
        if (counting)
        {
            const auto counts = realtimeprobe::disarm();
            realtime.allocations += counts.allocations;
            realtime.releases += counts.releases;
            realtime.locks += counts.locks;
            ++countedBlocks;
        }

        for (const auto metadata : blockMidi)
        {
            ++midiOutEvents;
            if (options.has ("print-midi"))
            {
                auto* obj = new juce::DynamicObject();
                obj->setProperty ("sample", start + metadata.samplePosition);
                const auto msg = metadata.getMessage();
                juce::Array<juce::var> bytes;
                for (int b = 0; b < msg.getRawDataSize(); ++b)
                    bytes.add ((int) msg.getRawData()[b]);
                obj->setProperty ("bytes", bytes);
                midiOut.add (juce::var (obj));
            }
        }

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float v = buffer.getSample (c, i);
                finite = finite && std::isfinite (v);
                if (v != 0.0f && std::fabs (v) < FLT_MIN)
                    ++denormals;
                output.interleaved[(size_t) (start + i) * (size_t) channels + (size_t) c] = v;
            }

        if (pauseMs > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (pauseMs);

        if (! statePrefixes.isEmpty())
            traceState (blockIndex);

        if (traceParams)
        {
            const auto& parameters = plugin->getParameters();
            for (int i = 0; i < parameters.size(); ++i)
            {
                const float v = parameters[i]->getValue();
                if (v == lastValues[(size_t) i])
                    continue;
                lastValues[(size_t) i] = v;
                auto* obj = new juce::DynamicObject();
                obj->setProperty ("block", blockIndex);
                obj->setProperty ("name", parameters[i]->getName (256));
                obj->setProperty ("value", v);
                obj->setProperty ("text", parameters[i]->getCurrentValueAsText());
                paramChanges.add (juce::var (obj));
            }
        }
    }
    plugin->releaseResources();

    if (! writeAudioFile (options.positional[2], output, error))
        return fail (error);

    // --print-state: the plug-in's own chunk after the render.
    juce::var finalState;
    if (options.has ("print-state"))
    {
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        const auto chunk = pluginChunkOf (*plugin, hostState);
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
            finalState = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("latency", latency);
    result->setProperty ("frames", frames);
    result->setProperty ("channels", channels);
    result->setProperty ("sampleRate", input.sampleRate);
    result->setProperty ("finite", finite);
    result->setProperty ("denormals", denormals);
    if (traceParams)
        result->setProperty ("paramChanges", paramChanges);
    if (! statePrefixes.isEmpty())
        result->setProperty ("stateChanges", stateChanges);
    result->setProperty ("midiOutEvents", midiOutEvents);
    if (automate)
        result->setProperty ("automatedParameters", automated.size());
    if (countFrom >= 0)
    {
        auto* counts = new juce::DynamicObject();
        counts->setProperty ("available", realtimeprobe::available() && probeScoped);
        counts->setProperty ("blocks", countedBlocks);
        counts->setProperty ("allocations", (juce::int64) realtime.allocations);
        counts->setProperty ("releases", (juce::int64) realtime.releases);
        counts->setProperty ("locks", (juce::int64) realtime.locks);
        result->setProperty ("realtime", juce::var (counts));
    }
    if (options.has ("print-midi"))
        result->setProperty ("midiOut", midiOut);
    if (options.has ("print-state"))
        result->setProperty ("pluginXml", finalState);
    printJson (juce::var (result));
    return 0;
}

namespace
{
// With --cpp-locale, the program's global C++ locale is the environment's
// while the module is loaded, changed and saved, as in hosts that make
// their locale global: iostreams, and the framework's own text of a double,
// then write a decimal comma under one. Put back before the host writes its
// JSON, whose numbers the framework writes that way too. Making a named
// locale the global C++ one sets the C library's whole locale as well, and
// putting back the classic one would set the C locale: the C library's
// locale is put back as it was before, the host's own.
class GlobalCppLocale
{
public:
    explicit GlobalCppLocale (bool fromEnvironment)
    {
        if (fromEnvironment)
        {
            if (const char* name = std::setlocale (LC_ALL, nullptr))
                previousC = name;
            try
            {
                previous = std::locale::global (std::locale (""));
            }
            catch (const std::runtime_error&)
            {
                // Not installed: the decimal sign reported shows it.
            }
        }
    }
    ~GlobalCppLocale() { putBack(); }

    GlobalCppLocale (const GlobalCppLocale&) = delete;
    GlobalCppLocale& operator= (const GlobalCppLocale&) = delete;

    void putBack()
    {
        if (previous.has_value())
        {
            std::locale::global (*previous);
            if (previousC.has_value())
                std::setlocale (LC_ALL, previousC->c_str());
        }
        previous.reset();
    }

private:
    std::optional<std::locale> previous;
    std::optional<std::string> previousC;
};
} // namespace

// The decimal sign of the C library's locale now, as text: the locale's
// bytes in its own character set (every locale the tests use is UTF-8).
static juce::String decimalPointOfLocale()
{
    const char* sign = std::localeconv()->decimal_point;
    return sign != nullptr ? juce::String::fromUTF8 (sign) : juce::String();
}

int runState (const Options& options)
{
    if (options.positional.size() < 1)
        return fail ("usage: state <module> [--param=Name=value]... [--load=<file>] [--save=<file>]");

    GlobalCppLocale globalLocale (options.has ("cpp-locale"));
    juce::String error;
    auto plugin = loadModule (options.positional[0], 44100.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    if (options.has ("load") && ! loadStateFile (*plugin, options.get ("load"), error))
        return fail (error);
    if (options.has ("load-chunk") && ! loadPluginChunkFile (*plugin, options.get ("load-chunk"), error))
        return fail (error);
    // Let posted state changes arrive before the parameters are set on top.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    if (! applyParameters (*plugin, options.params, options.has ("normalised"), error))
        return fail (error);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    juce::MemoryBlock chunk;
    plugin->getStateInformation (chunk);

    if (options.has ("save"))
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (options.get ("save")).replaceWithData (chunk.getData(), chunk.getSize()))
            return fail ("cannot write " + options.get ("save"));

    const auto pluginChunk = pluginChunkOf (*plugin, chunk);
    if (options.has ("save-chunk"))
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (options.get ("save-chunk")).replaceWithData (pluginChunk.getData(), pluginChunk.getSize()))
            return fail ("cannot write " + options.get ("save-chunk"));

    const auto asText = [] (const juce::MemoryBlock& block)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
            return juce::var (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        return juce::var();
    };
    // The global C++ locale's decimal sign while the module ran, as one
    // character (ps_AF's is U+066B, two bytes in UTF-8, which the narrow
    // facet cuts to its first byte).
    const auto cppDecimalPoint = std::use_facet<std::numpunct<wchar_t>> (std::locale()).decimal_point();
    globalLocale.putBack();
    auto* result = new juce::DynamicObject();
    result->setProperty ("size", (int) chunk.getSize());
    result->setProperty ("xml", asText (chunk));
    result->setProperty ("pluginSize", (int) pluginChunk.getSize());
    result->setProperty ("pluginXml", asText (pluginChunk));
    // The decimal sign of the locale the host runs in (a host's own, from
    // the environment), and what the host shows of each parameter.
    result->setProperty ("decimalPoint", decimalPointOfLocale());
    result->setProperty ("cppDecimalPoint", juce::String::charToString ((juce::juce_wchar) cppDecimalPoint));
    if (options.has ("print-parameters"))
    {
        juce::Array<juce::var> list;
        for (auto* p : plugin->getParameters())
        {
            if (p->getName (256).startsWith ("MIDI CC "))
                continue; // the VST3 client's hidden controller parameters
            auto* obj = new juce::DynamicObject();
            obj->setProperty ("name", p->getName (256));
            obj->setProperty ("value", p->getValue());
            obj->setProperty ("text", p->getCurrentValueAsText());
            list.add (juce::var (obj));
        }
        result->setProperty ("parameters", list);
    }
    printJson (juce::var (result));
    return 0;
}

namespace
{
// Counts what the module tells the host while a flag is up, and saves the
// module's state from inside every parameter-change callback.
struct RestoreWatcher : juce::AudioProcessorListener
{
    explicit RestoreWatcher (juce::AudioProcessor& p) : plugin (p) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        // Saved only on this host's message thread: elsewhere the
        // framework's VST3 host would wait for that thread's lock while
        // holding the parameter's listener lock, which that thread may be
        // waiting for.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            juce::MemoryBlock block;
            plugin.getStateInformation (block);
            ++savesInCallbacks;
        }
        if (watching)
            ++values;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        if (watching)
            ++gestures;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
    {
        if (watching)
            ++gestures;
    }

    juce::AudioProcessor& plugin;
    std::atomic<bool> watching { false };
    std::atomic<int> gestures { 0 }, values { 0 }, savesInCallbacks { 0 };
};
} // namespace

int runRestoreCheck (const Options& options)
{
    if (options.positional.size() < 1)
        return fail ("usage: restore-check <module> [--rng-starts=1,2,3] [--shuffle] [--change-after]");

    juce::String error;
    auto plugin = loadModule (options.positional[0], 44100.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    // Every parameter of the plug-in: not bypass, not the MIDI controllers
    // the VST3 client adds as parameters.
    juce::Array<juce::AudioProcessorParameter*> parameters;
    for (auto* p : plugin->getParameters())
        if (p != plugin->getBypassParameter() && ! p->getName (256).startsWith ("MIDI CC"))
            parameters.add (p);

    RestoreWatcher watcher (*plugin);
    plugin->addListener (&watcher);

    const bool shuffle = options.has ("shuffle");
    // The framework's VST3 host reads parameters from copies of its own.
    const bool readsCopies = plugin->getPluginDescription().pluginFormatName == "VST3";
    const bool changeAfter = options.has ("change-after");
    const auto readValues = [&parameters]
    {
        juce::Array<juce::var> values;
        for (auto* p : parameters)
        {
            auto* obj = new juce::DynamicObject();
            obj->setProperty ("name", p->getName (256));
            obj->setProperty ("value", p->getValue());
            values.add (juce::var (obj));
        }
        return values;
    };

    juce::Array<juce::var> runs;
    for (const auto& startText : juce::StringArray::fromTokens (options.get ("rng-starts", "1"), ",", ""))
    {
        std::mt19937 rng ((unsigned) startText.getLargeIntValue());
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        // In a shuffled order, each run another, as validators do when asked.
        auto order = parameters;
        if (shuffle)
            std::shuffle (order.begin(), order.end(), rng);

        // The host sets every parameter and saves at once, as validators do.
        for (auto* p : order)
            p->setValueNotifyingHost (unit (rng));
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto savedChunk = pluginChunkOf (*plugin, saved);

        for (auto* p : order)
            p->setValueNotifyingHost (unit (rng));
        std::map<juce::AudioProcessorParameter*, float> later, laterRead;
        for (auto* p : order)
            later[p] = unit (rng);

        // The restore comes from a thread that is not the message thread;
        // the values are read the moment it returns. With --change-after the
        // same thread then sets every parameter again at once, as a host
        // playing automation right after loading a project does.
        watcher.gestures = 0;
        watcher.values = 0;
        watcher.watching = true;
        juce::Array<juce::var> values, changedAfter;
        std::atomic<bool> restored { false };
        std::thread restorer ([&]
        {
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
            values = readValues();
            if (changeAfter)
            {
                for (auto* p : order)
                    p->setValueNotifyingHost (later[p]);
                for (auto* p : order)
                    laterRead[p] = p->getValue();
                changedAfter = readValues();
            }
            restored = true;
        });
        // The framework's VST3 host takes this host's message-thread lock
        // around the call, so this loop keeps running meanwhile.
        while (! restored)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        restorer.join();
        // Wait until the module holds what it should (seconds on a busy
        // machine): without a later change, the chunk reads back as saved;
        // with one, the host reads the later values from the module (VST2),
        // or every value the chunk holds as a parameter's real value is the
        // one the parameter's text of the later value gives (VST3). (The
        // framework's VST3 host refreshes its own copies of the values when
        // the restore's restart request reaches this thread, which can come
        // after the later change: what the module holds is its chunk.) Then
        // look 300 ms longer for anything the module sends to the host or
        // changes after the restore, and read everything again.
        const auto settled = [&]
        {
            juce::MemoryBlock now;
            plugin->getStateInformation (now);
            const auto chunk = pluginChunkOf (*plugin, now);
            if (! changeAfter)
                return chunk == savedChunk;
            const bool hostReadsLater = std::all_of (parameters.begin(), parameters.end(),
                                                     [&] (auto* p) { return std::abs (p->getValue() - laterRead[p]) <= 1.0e-3f; });
            if (hostReadsLater && ! readsCopies)
                return true;
            const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
            if (xml == nullptr)
                return false;
            for (auto* p : parameters)
            {
                auto* tag = xml->getChildByName (p->getName (256));
                const auto held = tag != nullptr ? tag->getStringAttribute ("currentValue") : juce::String();
                if (! held.containsChar ('.'))
                    continue; // not held as a real value (a pitch class, a map point)
                const double wanted = p->getText (later[p], 64).getDoubleValue();
                if (std::abs (held.getDoubleValue() - wanted) > 1.0e-3 * juce::jmax (1.0, std::abs (wanted)))
                    return false;
            }
            return true;
        };
        const auto limit = juce::Time::getMillisecondCounter() + 20000;
        while (! settled() && juce::Time::getMillisecondCounter() < limit)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        watcher.watching = false;
        juce::MemoryBlock after;
        plugin->getStateInformation (after);

        auto* run = new juce::DynamicObject();
        run->setProperty ("rngStart", startText);
        const auto asText = [] (const juce::MemoryBlock& block)
        {
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
                return juce::var (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            return juce::var();
        };
        run->setProperty ("savedXml", asText (savedChunk));
        run->setProperty ("restoredXml", asText (pluginChunkOf (*plugin, after)));
        run->setProperty ("values", values);
        if (changeAfter)
        {
            // What the restoring thread set, and what the host read right after.
            juce::Array<juce::var> set;
            for (auto* p : parameters)
            {
                auto* obj = new juce::DynamicObject();
                obj->setProperty ("name", p->getName (256));
                obj->setProperty ("value", later[p]);
                set.add (juce::var (obj));
            }
            run->setProperty ("setAfter", set);
            run->setProperty ("changedAfter", changedAfter);
        }
        run->setProperty ("valuesLater", readValues());
        run->setProperty ("gestures", watcher.gestures.load());
        run->setProperty ("valueChanges", watcher.values.load());
        runs.add (juce::var (run));
    }
    plugin->removeListener (&watcher);

    auto* result = new juce::DynamicObject();
    result->setProperty ("runs", runs);
    result->setProperty ("savesInCallbacks", watcher.savesInCallbacks.load());
    printJson (juce::var (result));
    return 0;
}
} // namespace host
