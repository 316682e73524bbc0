// Shared helpers of the console test host: module loading, parameter
// look-up, audio files and JSON output.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace host
{
struct Options
{
    juce::StringArray positional;
    juce::StringPairArray named;         // --name=value (last one wins)
    juce::StringArray params;            // every --param=Name=value
    bool has (const juce::String& name) const { return named.containsKey (name); }
    juce::String get (const juce::String& name, const juce::String& fallback = {}) const
    {
        return has (name) ? named[name] : fallback;
    }
};

Options parseOptions (int argc, char** argv, int first);

// Installs an X error handler so that a missing window manager does not end
// the process.
void installXErrorHandler();

// Loads the first plug-in of a module file; the error text is filled on failure.
std::unique_ptr<juce::AudioPluginInstance> loadModule (const juce::String& path,
                                                       double sampleRate, int blockSize,
                                                       juce::String& error);

// Pumps the message loop until the reported latency has not changed for a
// while; with latencyExpected, first until there is one (the module reports
// latency whenever it is prepared at a rate it accepts).
int settleLatency (juce::AudioProcessor& processor, bool latencyExpected);

// Finds a parameter by name or id (case-insensitive).
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor,
                                              const juce::String& name);

// Applies "Name=value" settings; real values go through the parameter's own
// text conversion unless normalised is set. Returns false and fills error on
// an unknown name.
bool applyParameters (juce::AudioProcessor& processor, const juce::StringArray& settings,
                      bool normalised, juce::String& error);

bool setChannelLayout (juce::AudioProcessor& processor, int channels);

struct AudioFile
{
    double sampleRate = 0.0;
    int channels = 0;
    std::vector<float> interleaved;
    int frames() const { return channels > 0 ? (int) (interleaved.size() / (size_t) channels) : 0; }
};

bool readAudioFile (const juce::String& path, AudioFile& file, juce::String& error);
bool writeAudioFile (const juce::String& path, const AudioFile& file, juce::String& error);

void printJson (const juce::var& value);
int fail (const juce::String& message);
} // namespace host
