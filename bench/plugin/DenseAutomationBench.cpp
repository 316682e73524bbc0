// Render cost per second of audio against the host's block size, with every
// parameter automated to a random value before every block: the console
// host renders the same audio through the built module at block sizes 512,
// 64, 8 and 1, and the wall-clock seconds per audio second are printed with
// their ratio to block size 512 (goal: the cost at block size 1 stays within
// a small factor of it, however long the render; it must not grow with the
// number of blocks already rendered).
//
// usage: DenseAutomationBench [seconds of audio = 20] [module = the built VST3]
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>

namespace
{
bool writeTone (const juce::File& file, double rate, double seconds)
{
    const int frames = (int) (rate * seconds);
    juce::MemoryOutputStream data;
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const auto v = (juce::int16) (32767.0 * 0.2 * (std::sin (2.0 * M_PI * 220.0 * t) + std::sin (2.0 * M_PI * 277.2 * t)));
        data.writeShort (v);
        data.writeShort (v);
    }
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt ((int) (36 + data.getDataSize()));
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1);
    wav.writeShort (2);
    wav.writeInt ((int) rate);
    wav.writeInt ((int) rate * 4);
    wav.writeShort (4);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt ((int) data.getDataSize());
    wav << data.getMemoryBlock();
    return file.replaceWithData (wav.getData(), wav.getDataSize());
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 20.0;
    const juce::String module = argc > 2 ? juce::String (argv[2]) : juce::String (MELVANE_VST3_PATH);
    const juce::String host (MELVANE_HOST_PATH);

    juce::TemporaryFile in (".wav"), out (".wav");
    if (! writeTone (in.getFile(), 44100.0, seconds))
        return 1;

    std::printf ("%.0f s of audio through %s, every parameter automated before every block\n",
                 seconds, module.toRawUTF8());
    std::printf ("%8s %14s %18s %10s\n", "block", "render (s)", "s per audio s", "vs 512");
    double reference = 0.0;
    for (const int block : { 512, 64, 8, 1 })
    {
        juce::ChildProcess process;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! process.start (juce::StringArray { host, "render", module, in.getFile().getFullPathName(),
                                                 out.getFile().getFullPathName(), "--block-size=" + juce::String (block),
                                                 "--automate=7" }))
            return 1;
        process.readAllProcessOutput();
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        if (process.getExitCode() != 0)
        {
            std::printf ("%8d   the host failed (exit code %u)\n", block, process.getExitCode());
            return 1;
        }
        const double perSecond = elapsed / seconds;
        if (block == 512)
            reference = perSecond;
        std::printf ("%8d %14.2f %18.4f %10.2f\n", block, elapsed, perSecond, perSecond / reference);
    }
    return 0;
}
