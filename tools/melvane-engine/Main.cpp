// melvane-engine <in.wav> <out.wav> [options]
//
// Runs a sound file through the pitch-correction engine and writes the
// corrected signal with the input's sample rate, channel count and format.
//
//   --offset=<class>:<semitones>  shift of one pitch class (0..11, C = 0); repeatable
//   --inactive=<class>            pitch class left alone; repeatable
//   --correction=<0..1>           correction amount (default 0)
//   --smoothing=<ms>              0..300 (default 46)
//   --sensitivity=<0..0.5>        (default 0.25)
//   --transients=<0..1.5>         (default 1)
//   --block-size=<frames>         frames per engine call (default 1024)
//   --trim-latency                drop the engine's latency so the output lines up with the input
//
// Exit codes: 0 done, 1 bad command line, 2 file error, 3 engine refused the settings.

#include "engines/pitch/Melvane.h"

#include <sndfile.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace
{
struct Options
{
    std::string input;
    std::string output;
    // Each pair is a pitch class (0..11) and its shift in semitones. Pairs keep their command-line
    // order, and a repeated class is kept, so configure applies each setting in turn.
    std::vector<std::pair<int, float>> offsets;
    std::vector<int> inactive;
    float correction = 0.0f;
    float smoothing = 46.0f;
    float sensitivity = 0.25f;
    float transients = 1.0f;
    // parseInt and the check in parse keep this between 1 and 1,000,000,000.
    int blockSize = 1024;
    bool trimLatency = false;
};

void usage()
{
    std::fprintf(stderr,
                 "usage: melvane-engine <in.wav> <out.wav> [--offset=<class>:<semitones>]... "
                 "[--inactive=<class>]... [--correction=0..1] [--smoothing=<ms>] "
                 "[--sensitivity=<0..0.5>] [--transients=<0..1.5>] [--block-size=<frames>] "
                 "[--trim-latency]\n");
}

// Numbers with '.' whatever the locale (never the C library's readers),
// the whole text, an optional sign.
template <typename T>
bool parseNumber(const std::string& text, T& out)
{
    // Accepts one leading '+' by skipping it, since from_chars takes only '-'. For example, "+2"
    // reads as 2, while "++2", "+-2" and "+" fail.
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last || *first == '+' || (*first == '-' && text[0] == '+'))
        return false;
    T v {};
    const auto [end, error] = std::from_chars(first, last, v);
    // Requires the whole text to be consumed, so "46ms" or "3 " fail instead of reading a prefix.
    // On any failure out keeps its earlier value.
    if (error != std::errc() || end != last)
        return false;
    out = v;
    return true;
}

bool parseFloat(const std::string& text, float& out)
{
    float v = 0.0f;
    // Rejects infinities and NaNs that from_chars can read from text such as "inf" or "nan".
    if (!parseNumber(text, v) || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool parseInt(const std::string& text, int& out)
{
    long v = 0;
    // Reads into a long and bounds it to plus or minus 1e9, so the cast to int below cannot
    // overflow.
    if (!parseNumber(text, v) || v < -1000000000L || v > 1000000000L)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool parseClass(const std::string& text, int& out)
{
    // For example, "11" passes, while "12", "-1" and "1.5" fail (the last because from_chars for
    // an integer stops at '.').
    return parseInt(text, out) && out >= 0 && out <= 11;
}

bool valueOf(const std::string& arg, const char* name, std::string& value)
{
    // The prefix includes '=', so "--offset" alone or "--offsets=1" do not match here and are
    // later rejected as unknown options.
    const std::string prefix = std::string(name) + "=";
    if (arg.compare(0, prefix.size(), prefix) != 0)
        return false;
    value = arg.substr(prefix.size());
    return true;
}

bool parse(int argc, char** argv, Options& o)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        std::string v;
        if (arg == "--trim-latency")
            o.trimLatency = true;
        else if (valueOf(arg, "--offset", v))
        {
            // Splits at the first colon. For example, "4:-0.5" gives class 4 and -0.5 semitones,
            // while "4:1:2" fails because "1:2" is no whole number.
            const size_t colon = v.find(':');
            int pitchClass = 0;
            float semitones = 0.0f;
            if (colon == std::string::npos || !parseClass(v.substr(0, colon), pitchClass)
                || !parseFloat(v.substr(colon + 1), semitones))
            {
                std::fprintf(stderr, "melvane-engine: bad offset '%s'\n", v.c_str());
                return false;
            }
            o.offsets.emplace_back(pitchClass, semitones);
        }
        else if (valueOf(arg, "--inactive", v))
        {
            int pitchClass = 0;
            if (!parseClass(v, pitchClass))
            {
                std::fprintf(stderr, "melvane-engine: bad pitch class '%s'\n", v.c_str());
                return false;
            }
            o.inactive.push_back(pitchClass);
        }
        else if (valueOf(arg, "--correction", v) || valueOf(arg, "--smoothing", v)
                 || valueOf(arg, "--sensitivity", v) || valueOf(arg, "--transients", v))
        {
            float x = 0.0f;
            if (!parseFloat(v, x))
            {
                std::fprintf(stderr, "melvane-engine: bad value in '%s'\n", arg.c_str());
                return false;
            }
            // valueOf already matched one of the four names with '=', so a prefix test on the bare
            // name is enough to pick the field. Anything else here is --transients.
            if (arg.rfind("--correction", 0) == 0)
                o.correction = x;
            else if (arg.rfind("--smoothing", 0) == 0)
                o.smoothing = x;
            else if (arg.rfind("--sensitivity", 0) == 0)
            {
                // Sensitivity is the only range checked here. The other values go to the engine as
                // given, and a refusal there ends the run with exit code 3.
                if (x < 0.0f || x > 0.5f)
                {
                    std::fprintf(stderr, "melvane-engine: sensitivity must lie in 0..0.5\n");
                    return false;
                }
                o.sensitivity = x;
            }
            else
                o.transients = x;
        }
        else if (valueOf(arg, "--block-size", v))
        {
            // parseInt writes blockSize only on success. A written 0 or negative value is still
            // refused by the second test.
            if (!parseInt(v, o.blockSize) || o.blockSize < 1)
            {
                std::fprintf(stderr, "melvane-engine: bad block size '%s'\n", v.c_str());
                return false;
            }
        }
        else if (arg.rfind("--", 0) == 0)
        {
            std::fprintf(stderr, "melvane-engine: unknown option '%s'\n", arg.c_str());
            return false;
        }
        else
            positional.push_back(arg);
    }
    // Exactly two file names are needed. This case prints no message of its own, only the usage
    // line from main.
    if (positional.size() != 2)
        return false;
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

// Closes the file on every return path of main.
struct SoundFile
{
    SNDFILE* handle = nullptr;
    ~SoundFile()
    {
        if (handle != nullptr)
            sf_close(handle);
    }
};

struct Engine
{
    // destroyInstance receives the pointer's address.
    MelvaneIf* instance = nullptr;
    ~Engine()
    {
        if (instance != nullptr)
            MelvaneIf::destroyInstance(&instance);
    }
};

bool configure(MelvaneIf& engine, const Options& o)
{
    bool ok = true;
    // Every setting is tried and every refusal reported, not just the first. The result is false
    // if any setter returned non-zero.
    auto check = [&ok](int32_t result, const char* what) {
        if (result != 0)
        {
            std::fprintf(stderr, "melvane-engine: the engine refused %s\n", what);
            ok = false;
        }
    };
    // Offsets go in first, then inactive classes, then the four scalar settings.
    for (const auto& [pitchClass, semitones] : o.offsets)
        check(engine.setPitchClassOffset(pitchClass, semitones), "an offset");
    for (int pitchClass : o.inactive)
        check(engine.setPitchClassActive(pitchClass, false), "an inactive class");
    check(engine.setCorrectionAmount(o.correction), "the correction amount");
    check(engine.setSmoothing(o.smoothing), "the smoothing time");
    check(engine.setSensitivity(o.sensitivity), "the sensitivity");
    check(engine.setTransients(o.transients), "the transients value");
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o))
    {
        usage();
        return 1;
    }

    SF_INFO inInfo {};
    SoundFile in;
    in.handle = sf_open(o.input.c_str(), SFM_READ, &inInfo);
    if (in.handle == nullptr)
    {
        // A null handle makes sf_strerror report the error of the failed sf_open.
        std::fprintf(stderr, "melvane-engine: cannot read '%s': %s\n", o.input.c_str(), sf_strerror(nullptr));
        return 2;
    }
    const int channels = inInfo.channels;
    const float rate = static_cast<float>(inInfo.samplerate);
    if (channels < 1 || channels > 2)
    {
        std::fprintf(stderr, "melvane-engine: only mono and stereo files are supported\n");
        return 2;
    }

    Engine engine;
    // A result of 1 is reported as out of memory, and any other non-zero value as a refusal.
    const int32_t created = MelvaneIf::createInstance(&engine.instance, o.blockSize, rate, channels);
    if (created != 0)
    {
        std::fprintf(stderr, "melvane-engine: cannot create the engine for %d Hz, %d channels, block %d (%s)\n",
                     inInfo.samplerate, channels, o.blockSize, created == 1 ? "out of memory" : "refused");
        return 3;
    }
    if (!configure(*engine.instance, o))
        return 3;

    SF_INFO outInfo {};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = channels;
    outInfo.format = inInfo.format;
    // The output keeps the input's format where libsndfile accepts it for writing with these
    // channels and rate. Otherwise it falls back to 32-bit float WAV.
    if (!sf_format_check(&outInfo))
        outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SoundFile out;
    out.handle = sf_open(o.output.c_str(), SFM_WRITE, &outInfo);
    if (out.handle == nullptr)
    {
        std::fprintf(stderr, "melvane-engine: cannot write '%s': %s\n", o.output.c_str(), sf_strerror(nullptr));
        return 2;
    }

    const int block = o.blockSize;
    // For example, 1024 frames in stereo give 2048 interleaved floats per block.
    const size_t blockSamples = static_cast<size_t>(block) * static_cast<size_t>(channels);
    std::vector<float> interleaved(blockSamples), outInterleaved(blockSamples);
    // The engine takes one buffer per channel. These vectors are never resized afterwards, so the
    // pointers taken below stay valid for the whole run.
    std::vector<std::vector<float>> inCh(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
    std::vector<std::vector<float>> outCh(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
    std::vector<const float*> inPtr(static_cast<size_t>(channels));
    std::vector<float*> outPtr(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
    {
        inPtr[c] = inCh[c].data();
        outPtr[c] = outCh[c].data();
    }

    const int64_t inputFrames = inInfo.frames;
    // With trimming, the first latency frames of output are dropped, so output frame k matches
    // input frame k.
    int64_t toSkip = o.trimLatency ? engine.instance->getInternalLatency() : 0;
    // Without trimming the whole delayed signal is written: input plus latency.
    const int64_t wanted = inputFrames + (o.trimLatency ? 0 : engine.instance->getInternalLatency());
    int64_t written = 0;

    // Writes n frames from outCh. It first uses up any frames still to skip, which may span
    // several calls, then stops at wanted. For example, with latency 300, block 1024 and trimming,
    // the first call skips 300 frames and writes 724.
    auto emit = [&](int n) -> bool {
        int start = 0;
        if (toSkip > 0)
        {
            const int skip = static_cast<int>(std::min<int64_t>(toSkip, n));
            toSkip -= skip;
            start = skip;
        }
        const int count = static_cast<int>(std::min<int64_t>(n - start, wanted - written));
        // Zero or fewer frames remain when a block is skipped whole or wanted is already reached.
        // This is not an error.
        if (count <= 0)
            return true;
        // Re-interleaves the kept frames, beginning at start, into libsndfile's frame-major order.
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                outInterleaved[static_cast<size_t>(i) * channels + c] = outCh[c][start + i];
        if (sf_writef_float(out.handle, outInterleaved.data(), count) != count)
            return false;
        written += count;
        return true;
    };

    for (;;)
    {
        // Reads up to one block. A result of 0 or less means end of file or a read error, and both
        // end the loop.
        const sf_count_t got = sf_readf_float(in.handle, interleaved.data(), block);
        if (got <= 0)
            break;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block; ++i)
                inCh[c][i] = i < got ? interleaved[static_cast<size_t>(i) * channels + c] : 0.0f;
        // A short last block is padded with silence so that every call
        // passes the frames it takes.
        const int n = engine.instance->process(inPtr.data(), block, outPtr.data());
        if (!emit(n))
        {
            std::fprintf(stderr, "melvane-engine: write error\n");
            return 2;
        }
    }
    // Drains the engine's delayed output until input plus latency (or, with trimming, input)
    // frames are written, or flush yields nothing. Output from the zero padding beyond that count
    // is cut off by wanted.
    while (written < wanted)
    {
        const int n = engine.instance->flush(outPtr.data());
        if (n <= 0)
            break;
        if (!emit(n))
        {
            std::fprintf(stderr, "melvane-engine: write error\n");
            return 2;
        }
    }
    return 0;
}
