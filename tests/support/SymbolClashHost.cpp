// A host built on no framework (plain C++) that, like many hosts, has
// classes, functions and data of its own whose names the plug-in's code uses
// too, and exports them from its program (hosts export theirs for their own
// plug-in interfaces and scripting, or get them from a library of theirs):
// a resampler class Resample, Key, Downmix, PeakPicking, ClavorIf, the
// sections of a Vector template, the allocation functions vtlMalloc and
// vtlFree, a global table VectorKernels, and a VSTPluginMain (a host that is
// itself a plug-in, a wrapper or a chainer).
//
//   symbol-clash-host vst2 <module.so> [cycles]
//   symbol-clash-host vst3 <bundle.vst3> [cycles]
//
// It loads the module with a plain dlopen (RTLD_NOW | RTLD_LOCAL), as most
// hosts do, and drives it as a host does: opens an instance and sets it up,
// then <cycles> times (3 unless given) resumes it, processes a few blocks of
// a tone and suspends it, and closes it. VST2 through the dispatcher, an
// instance made through VSTPluginMain and then one through main (the entry
// point older hosts look up); VST3 through the factory, the component and
// its audio processor, then ModuleExit. Each step is told on standard output
// ("vst2 VSTPluginMain cycle 2 processed"); "done" ends a run in which the
// module processed the tone (its output finite and, by the last block, not
// silent) and in which none of the host's own functions ran and its table was
// neither called through nor written.
//
// Exit codes: 0 done; 3 a module that cannot be loaded or does not answer as
// a module does; 4 one of the host's own functions ran, or its table was
// called through or written, in the plug-in's place ("the host's <name> ran
// in the plug-in's place": the plug-in's object is then in a state nothing
// can rely on, so the host stops at once); 5 output that is not finite or
// stays silent.
#include "BareVst2.h"
#include "BareVst3.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What the host has of its own goes into its program's dynamic symbol table
// (the program is linked to export its symbols).
#define HOST_OWN __attribute__ ((visibility ("default")))

namespace
{
using namespace barehost;

// "<label> cycle <n>".
std::string cycleStep (const std::string& label, int cycle)
{
    std::string digits;
    do
        digits.insert (digits.begin(), (char) ('0' + cycle % 10));
    while ((cycle /= 10) > 0);
    return label + " cycle " + digits;
}

[[noreturn]] void ranInstead (const char* name)
{
    fail (4, std::string ("the host's ") + name + " ran in the plug-in's place");
}
} // namespace

//==============================================================================
// The host's own symbols. None of them is ever called by the host itself in
// this run: each one that runs was called by the plug-in's code.
namespace vantrel::MusicTheory
{
class PitchClass;
class KeyType;
}

template <typename T>
class HOST_OWN Vector
{
public:
    class HOST_OWN Section
    {
    public:
        ~Section();
    };
};

template <>
HOST_OWN Vector<float>::Section::~Section() { ranInstead ("Vector<float>::Section::~Section()"); }
template <>
HOST_OWN Vector<int>::Section::~Section() { ranInstead ("Vector<int>::Section::~Section()"); }

class HOST_OWN Resample
{
public:
    Resample (float inputRate, float outputRate, int maxInputFrames);
    virtual ~Resample();
    int maxOutputFrames() const;
};

Resample::Resample (float, float, int) { ranInstead ("Resample::Resample(float, float, int)"); }
Resample::~Resample() { ranInstead ("Resample::~Resample()"); }
int Resample::maxOutputFrames() const { ranInstead ("Resample::maxOutputFrames()"); }

class HOST_OWN Key
{
public:
    Key (const vantrel::MusicTheory::PitchClass& tonic, const vantrel::MusicTheory::KeyType& type);
    virtual ~Key();
};

Key::Key (const vantrel::MusicTheory::PitchClass&, const vantrel::MusicTheory::KeyType&) { ranInstead ("Key::Key()"); }
Key::~Key() { ranInstead ("Key::~Key()"); }

class HOST_OWN Downmix
{
public:
    explicit Downmix (int channels);
    virtual ~Downmix();
};

Downmix::Downmix (int) { ranInstead ("Downmix::Downmix(int)"); }
Downmix::~Downmix() { ranInstead ("Downmix::~Downmix()"); }

class HOST_OWN PeakPicking
{
public:
    void init (int halfWidth, int frameSize);
    int findPeaks (const Vector<float>& magnitude);
};

void PeakPicking::init (int, int) { ranInstead ("PeakPicking::init()"); }
int PeakPicking::findPeaks (const Vector<float>&) { ranInstead ("PeakPicking::findPeaks()"); }

// A host's own interface to a detector of its own.
class HOST_OWN ClavorIf
{
public:
    static int createInstance (ClavorIf*& instance, float sampleRate, int channels);
    static void destroyInstance (ClavorIf*& instance);
};

int ClavorIf::createInstance (ClavorIf*&, float, int) { ranInstead ("ClavorIf::createInstance()"); }
void ClavorIf::destroyInstance (ClavorIf*&) { ranInstead ("ClavorIf::destroyInstance()"); }

HOST_OWN void* vtlMalloc (int, int) { ranInstead ("vtlMalloc()"); }
HOST_OWN void vtlFree (void*) { ranInstead ("vtlFree()"); }

// A table of the host's own functions: any slot called, or the table
// written, is the plug-in using the host's table for its own.
namespace
{
[[noreturn]] void hostKernel() { ranInstead ("VectorKernels (a slot called)"); }
}
using HostKernel = void (*)();
constexpr int hostKernelSlots = 64;
HOST_OWN HostKernel VectorKernels[hostKernelSlots];

namespace
{
void fillHostTable()
{
    for (auto& slot : VectorKernels)
        slot = &hostKernel;
}

void checkHostTable()
{
    for (const auto slot : VectorKernels)
        if (slot != &hostKernel)
            fail (4, "the host's VectorKernels was written by the plug-in");
}
} // namespace

//==============================================================================
// The tone: 440 Hz at a moderate level, the same in both channels, in blocks.
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int blocksPerCycle = 24;

struct Blocks
{
    std::vector<float> in[2], out[2];
    float* inputs[2] {};
    float* outputs[2] {};
    long long frame = 0;

    Blocks()
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize (blockSize);
            out[c].resize (blockSize);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }

    void next()
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float v = 0.25f * (float) std::sin (2.0 * M_PI * 440.0 * (double) (frame + i) / sampleRate);
            in[0][(size_t) i] = in[1][(size_t) i] = v;
        }
        frame += blockSize;
        for (auto& channel : out)
            std::fill (channel.begin(), channel.end(), 0.0f);
    }

    // Whether every output sample is finite; peak set to the largest magnitude.
    bool finite (float& peak) const
    {
        peak = 0.0f;
        for (const auto& channel : out)
            for (const float v : channel)
            {
                if (! std::isfinite (v))
                    return false;
                peak = std::max (peak, std::fabs (v));
            }
        return true;
    }
};

// Processes a cycle's blocks through process(); the output of each must be
// finite and that of the last one not silent.
template <typename Process>
void processCycle (const std::string& label, int cycle, Process&& process)
{
    Blocks blocks;
    float peak = 0.0f;
    for (int b = 0; b < blocksPerCycle; ++b)
    {
        blocks.next();
        process (blocks);
        checkHostTable();
        if (! blocks.finite (peak))
            fail (5, cycleStep (label, cycle) + ": output not finite");
    }
    if (peak < 0.01f)
        fail (5, cycleStep (label, cycle) + ": the last block's output is silent");
    say (cycleStep (label, cycle) + " processed");
}
} // namespace

//==============================================================================
// VST2, by the interface's standard numbers.
extern "C" HOST_OWN barehost::AEffect* VSTPluginMain (barehost::HostCallback) { ranInstead ("VSTPluginMain"); }

namespace
{
intptr_t vst2HostCallback (AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode)
    {
        case audioMasterVersion: return 2400;
        case audioMasterGetSampleRate: return (intptr_t) sampleRate;
        case audioMasterGetBlockSize: return blockSize;
        default: return 0;
    }
}

void runVst2Instance (void* module, const char* entryName, int cycles)
{
    AEffect* effect = makeVst2Plugin (module, entryName, vst2HostCallback);
    if (effect == nullptr || effect->magic != vstMagic || effect->processReplacing == nullptr
        || effect->numInputs != 2 || effect->numOutputs != 2)
        fail (3, std::string (entryName) + " made no stereo plug-in");

    const auto call = [effect] (int32_t opcode, intptr_t value = 0, float opt = 0.0f)
    { return effect->dispatcher (effect, opcode, 0, value, nullptr, opt); };

    const std::string label = std::string ("vst2 ") + entryName;
    call (effOpen);
    call (effSetSampleRate, 0, (float) sampleRate);
    call (effSetBlockSize, blockSize);
    say (label + " opened");
    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        call (effMainsChanged, 1);
        call (effStartProcess);
        processCycle (label, cycle, [effect] (Blocks& b) { effect->processReplacing (effect, b.inputs, b.outputs, blockSize); });
        call (effStopProcess);
        call (effMainsChanged, 0);
        checkHostTable();
        say (cycleStep (label, cycle) + " suspended");
    }
    call (effClose);
    checkHostTable();
    say (label + " closed");
}

int runVst2 (const char* path, int cycles)
{
    void* module = loadModule (path);
    runVst2Instance (module, "VSTPluginMain", cycles);
    runVst2Instance (module, "main", cycles);
    dlclose (module);
    checkHostTable();
    say ("done");
    return 0;
}

//==============================================================================
// VST3.

// An event list with no events that takes none.
struct NoEvents final : public Vst::IEventList
{
    int32 PLUGIN_API getEventCount() override { return 0; }
    tresult PLUGIN_API getEvent (int32, Vst::Event&) override { return kInvalidArgument; }
    tresult PLUGIN_API addEvent (Vst::Event&) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    BARE_VST3_NO_REFCOUNT
};

int runVst3 (const std::string& bundle, int cycles)
{
    Vst3Module module (bundle, Vst3Module::EntryAndExit::required);

    HostApplication application ("symbol clash host");
    Vst::IComponent* component = nullptr;
    module.factory->createInstance (module.classId, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    if (component == nullptr || component->initialize (&application) != kResultOk)
        fail (3, "no component");
    Vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != kResultOk
        || processor == nullptr)
        fail (3, "the component has no audio processor");

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    if (processor->setBusArrangements (&stereo, 1, &stereo, 1) != kResultOk)
        fail (3, "the processor takes no stereo buses");
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    if (processor->setupProcessing (setup) != kResultOk)
        fail (3, "the processor refused its setup");
    say ("vst3 opened");

    NoEvents inEvents, outEvents;
    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        component->setActive (true);
        processor->setProcessing (true);
        processCycle ("vst3", cycle, [&] (Blocks& b)
        {
            Vst::AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = outBus.numChannels = 2;
            inBus.channelBuffers32 = b.inputs;
            outBus.channelBuffers32 = b.outputs;
            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputEvents = &inEvents;
            data.outputEvents = &outEvents;
            if (processor->process (data) != kResultOk)
                fail (3, "the processor refused a block");
        });
        processor->setProcessing (false);
        component->setActive (false);
        checkHostTable();
        say (cycleStep ("vst3", cycle) + " suspended");
    }

    processor->release();
    component->terminate();
    component->release();
    module.unload();
    checkHostTable();
    say ("vst3 closed");
    say ("done");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s vst2|vst3 <module> [cycles]\n", argv[0]);
        return 64;
    }
    fillHostTable();
    int cycles = argc > 3 ? 0 : 3;
    for (const char* c = argc > 3 ? argv[3] : ""; *c >= '0' && *c <= '9' && cycles < 1000; ++c)
        cycles = cycles * 10 + (*c - '0');
    cycles = std::max (1, cycles);
    const std::string format = argv[1];
    if (format == "vst2")
        return runVst2 (argv[2], cycles);
    if (format == "vst3")
        return runVst3 (argv[2], cycles);
    std::fprintf (stderr, "unknown format %s\n", argv[1]);
    return 64;
}
