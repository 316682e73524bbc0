#include "HostSupport.h"

#include <X11/Xlib.h>
#include <sndfile.h>

#include <cmath>
#include <iostream>

namespace host
{
Options parseOptions (int argc, char** argv, int first)
{
    Options options;
    for (int i = first; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        if (arg.startsWith ("--"))
        {
            const auto body = arg.substring (2);
            const auto name = body.upToFirstOccurrenceOf ("=", false, false);
            const auto value = body.containsChar ('=') ? body.fromFirstOccurrenceOf ("=", false, false)
                                                       : juce::String ("1");
            if (name == "param")
                options.params.add (value);
            else
                options.named.set (name, value);
        }
        else
        {
            options.positional.add (arg);
        }
    }
    return options;
}

static int ignoreXError (Display*, XErrorEvent*) { return 0; }

void installXErrorHandler() { XSetErrorHandler (ignoreXError); }

std::unique_ptr<juce::AudioPluginInstance> loadModule (const juce::String& path,
                                                       double sampleRate, int blockSize,
                                                       juce::String& error)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    if (! file.exists())
    {
        error = "module not found: " + path;
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : formats.getFormats())
    {
        if (! format->fileMightContainThisPluginType (file.getFullPathName()))
            continue;
        format->findAllTypesForFile (found, file.getFullPathName());
        if (! found.isEmpty())
            break;
    }

    if (found.isEmpty())
    {
        error = "no plug-in found in " + path;
        return {};
    }

    auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    return instance;
}

int settleLatency (juce::AudioProcessor& processor, bool latencyExpected)
{
    // The module's latency reaches this host through messages, some of them
    // by way of the module's own message thread: on a busy machine that can
    // take a while. A prepared module always reports some latency, so first
    // wait for one (seconds at most), then until it holds still.
    auto* mm = juce::MessageManager::getInstance();
    const auto limit = juce::Time::getMillisecondCounter() + 20000;
    while (latencyExpected && processor.getLatencySamples() == 0 && juce::Time::getMillisecondCounter() < limit)
        mm->runDispatchLoopUntil (10);

    int last = processor.getLatencySamples();
    int stableRounds = 0;
    for (int round = 0; round < 100 && stableRounds < 5; ++round)
    {
        mm->runDispatchLoopUntil (10);
        const int now = processor.getLatencySamples();
        stableRounds = (now == last) ? stableRounds + 1 : 0;
        last = now;
    }
    return last;
}

// Names compared with only ASCII letters' case ignored: the framework's
// comparison follows the locale (in tr_TR "MIDI" is not "midi").
bool sameName (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer(), q = b.getCharPointer();
    const auto lower = [] (juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (;;)
    {
        const auto c = p.getAndAdvance(), d = q.getAndAdvance();
        if (lower (c) != lower (d))
            return false;
        if (c == 0)
            return true;
    }
}

// Blanks of the command line (ASCII), whatever the locale.
juce::String trimmed (const juce::String& text)
{
    return text.trimCharactersAtStart (" \t\r\n").trimCharactersAtEnd (" \t\r\n");
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor,
                                              const juce::String& name)
{
    for (auto* p : processor.getParameters())
    {
        if (sameName (p->getName (256), name))
            return p;
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (sameName (hosted->getParameterID(), name))
                return p;
    }
    return nullptr;
}

namespace
{
// The normalised value whose text shows the given number. A VST3 plug-in
// parses its own texts; the VST2 interface has no such call (and shows only
// the current value's text), so the framework's VST2 hosting reads "2" as
// the normalised 2.0. When the parsed value does not show the number, the
// parameter is set to trial values and its shown text (which follows the
// value in one direction) is searched instead; the middle of the values that
// show the number is taken. The caller sets the result afterwards.
float normalisedValueForText (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    const float parsed = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (text));
    if (! trimmed (text).containsOnly ("+-.0123456789eE") || trimmed (text).isEmpty())
        return parsed;

    const double wanted = text.getDoubleValue();
    const auto shown = [&parameter] (float v)
    {
        parameter.setValue (v);
        return parameter.getCurrentValueAsText().getDoubleValue();
    };
    const double tolerance = 1e-9 * juce::jmax (1.0, std::abs (wanted));
    if (std::abs (shown (parsed) - wanted) <= tolerance)
        return parsed;

    const double low = shown (0.0f), high = shown (1.0f);
    if (! (low != high) || wanted < juce::jmin (low, high) || wanted > juce::jmax (low, high))
        return parsed;
    const bool rising = high > low;

    // First value whose text reaches the number (strictly passes it when
    // beyond is set), by bisection.
    const auto boundary = [&] (bool beyond)
    {
        float lo = 0.0f, hi = 1.0f;
        for (int i = 0; i < 40; ++i)
        {
            const float mid = 0.5f * (lo + hi);
            const double s = rising ? shown (mid) : -shown (mid);
            const double w = rising ? wanted : -wanted;
            if (beyond ? s > w + tolerance : s >= w - tolerance)
                hi = mid;
            else
                lo = mid;
        }
        return hi;
    };
    return 0.5f * (boundary (false) + boundary (true));
}
} // namespace

bool applyParameters (juce::AudioProcessor& processor, const juce::StringArray& settings,
                      bool normalised, juce::String& error)
{
    for (const auto& setting : settings)
    {
        const auto name = setting.upToLastOccurrenceOf ("=", false, false);
        const auto value = setting.fromLastOccurrenceOf ("=", false, false);
        auto* parameter = findParameter (processor, name);
        if (parameter == nullptr)
        {
            error = "unknown parameter: " + name;
            return false;
        }
        const float normalisedValue = normalised ? value.getFloatValue()
                                                 : normalisedValueForText (*parameter, value);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalisedValue));
        parameter->endChangeGesture();
    }
    return true;
}

bool setChannelLayout (juce::AudioProcessor& processor, int channels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

bool readAudioFile (const juce::String& path, AudioFile& file, juce::String& error)
{
    SF_INFO info {};
    SNDFILE* sf = sf_open (path.toRawUTF8(), SFM_READ, &info);
    if (sf == nullptr)
    {
        error = "cannot read " + path + ": " + sf_strerror (nullptr);
        return false;
    }
    file.sampleRate = info.samplerate;
    file.channels = info.channels;
    file.interleaved.assign ((size_t) info.frames * (size_t) info.channels, 0.0f);
    const auto got = sf_readf_float (sf, file.interleaved.data(), info.frames);
    file.interleaved.resize ((size_t) got * (size_t) info.channels);
    sf_close (sf);
    return true;
}

bool writeAudioFile (const juce::String& path, const AudioFile& file, juce::String& error)
{
    SF_INFO info {};
    info.samplerate = (int) file.sampleRate;
    info.channels = file.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sf = sf_open (path.toRawUTF8(), SFM_WRITE, &info);
    if (sf == nullptr)
    {
        error = "cannot write " + path + ": " + sf_strerror (nullptr);
        return false;
    }
    sf_writef_float (sf, file.interleaved.data(), file.frames());
    sf_close (sf);
    return true;
}

void printJson (const juce::var& value)
{
    std::cout << juce::JSON::toString (value, true).toStdString() << std::endl;
}

int fail (const juce::String& message)
{
    std::cerr << "melvane-host: " << message << std::endl;
    return 1;
}
} // namespace host
