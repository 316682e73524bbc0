// The `bypass` subcommand: a bare host that loads a module through its own
// entry points, as hosts not built on the framework do, and bypasses it the
// way each format's hosts do: VST2 through effSetBypass, VST3 through the
// parameter its controller marks as the bypass. It speaks the VST2
// interface with the interface's standard opcode numbers, written out here
// (not taken from the interface header the modules are built on), so a
// module that numbers an opcode otherwise is seen to.
//
// --steps=<step>,<step>,... runs one step after another (stereo, blocks of
// a quiet 220 Hz tone; 44.1 kHz and 512 frames unless --rate=<hz> and
// --block-size=<frames> say otherwise):
//   on<key>, off<key>   a note-on or note-off of that key (channel 1) for the
//                       next call;
//   cc<number>          a controller message (value 0) for the next call, 123
//                       (all notes off) among them (VST3: a change of the
//                       parameter the plug-in assigns that controller);
//   bypass, active      the host's bypass on or off, from the next call on;
//   b                   a process call of one block, with the events given;
//   flush               (VST3) a call of no samples and no audio buses, with
//                       the events and bypass changes given;
//   empty               a call of no samples, with the audio buses (VST3) or
//                       the channels (VST2), with the events given;
//   hold-edits          (VST3) from now on an edit the plug-in begins on a
//                       thread of its own (its message thread telling the host
//                       of a change) waits in the host's beginEdit until the
//                       host lets it go or the run ends;
//   wait-edit           (VST3) the host waits until such an edit waits;
//   let-edit            (VST3) the waiting edit goes on, and the host waits
//                       until it has ended (the next one waits in turn).
// Each step may be repeated with *<n> ("b*8").
//
// The JSON says: the latency the module reports before the first step
// (VST2: the effect's initial delay once the module has told the host its
// latency changed, which it waits for, at most 10 s, after resuming) and
// after the last one, the map-point targets in the module's state after the
// last step, the largest difference of each block's output from the dry
// signal (the input delayed by that latency), the output's peak, RMS and
// largest sample-to-sample step in each window of 10 ms (windowFrames) and
// its longest run of exact zeros in one channel once the latency has
// passed, the notes the module passed on, the edits held (VST3), and for
// VST2 the opcodes the
// module sent the host and its answers to the standard opcodes for bypass,
// MIDI channels and tail.
#include "BareModule.h"
#include "HostCommands.h"


#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace host
{
namespace
{
double rate = 44100.0;
int blockSize = 512;

// The VST2 interface's standard numbers.
namespace vst2op
{
constexpr VstInt32 open = 0, close = 1, setSampleRate = 10, setBlockSize = 11, mainsChanged = 12,
                   getChunk = 23, processEvents = 25, setBypass = 44, canDo = 51, getTailSize = 52,
                   startProcess = 71, stopProcess = 72, numMidiInputChannels = 78, numMidiOutputChannels = 79;
constexpr VstInt32 hostVersion = 1, hostProcessEvents = 8, hostIOChanged = 13;
constexpr int midiType = 1;
} // namespace vst2op

struct Step
{
    enum Kind { note, controller, bypass, active, block, flush, empty, holdEdits, waitEdit, letEdit } kind;
    unsigned char bytes[3] {};
};

bool parseSteps (const juce::String& text, std::vector<Step>& steps, juce::String& error)
{
    for (auto token : juce::StringArray::fromTokens (text, ",", ""))
    {
        token = token.trim();
        int repeat = 1;
        if (token.containsChar ('*'))
        {
            repeat = token.fromLastOccurrenceOf ("*", false, false).getIntValue();
            token = token.upToLastOccurrenceOf ("*", false, false);
        }
        Step s { Step::block };
        const auto number = [&] (int prefix) { return token.substring (prefix).getIntValue(); };
        if (token == "b")
            s.kind = Step::block;
        else if (token == "flush")
            s.kind = Step::flush;
        else if (token == "empty")
            s.kind = Step::empty;
        else if (token == "bypass")
            s.kind = Step::bypass;
        else if (token == "active")
            s.kind = Step::active;
        else if (token == "hold-edits")
            s.kind = Step::holdEdits;
        else if (token == "wait-edit")
            s.kind = Step::waitEdit;
        else if (token == "let-edit")
            s.kind = Step::letEdit;
        else if (token.startsWith ("on") || token.startsWith ("off"))
        {
            const bool on = token.startsWith ("on");
            s.kind = Step::note;
            s.bytes[0] = on ? 0x90 : 0x80;
            s.bytes[1] = (unsigned char) (number (on ? 2 : 3) & 0x7f);
            s.bytes[2] = on ? 100 : 0;
        }
        else if (token.startsWith ("cc"))
        {
            s.kind = Step::controller;
            s.bytes[0] = 0xb0;
            s.bytes[1] = (unsigned char) (number (2) & 0x7f);
        }
        else
        {
            error = "unknown step: " + token;
            return false;
        }
        if (repeat < 1 || repeat > 200000)
        {
            error = "bad repeat count: " + token;
            return false;
        }
        for (int i = 0; i < repeat; ++i)
            steps.push_back (s);
    }
    return true;
}

float inputSample (long long frame, int channel)
{
    return (float) (0.2 * std::sin (2.0 * M_PI * 220.0 * (double) frame / rate + channel));
}

// What a run found.
struct Report
{
    int latency = -1;
    int latencyAfter = -1;
    long long frames = 0;                  // frames processed so far
    juce::Array<juce::var> dryDeviation;   // per block of audio
    juce::Array<juce::var> notesOut;       // "on<key>" / "off<key>" passed on
    juce::var mapPoints;

    // The output in windows of 10 ms, and its runs of zeros.
    int windowFrames = 441;
    juce::Array<juce::var> windowPeak, windowRms, windowStep;
    double peak = 0, squares = 0, step = 0;
    int inWindow = 0;
    long long framesSeen = 0;
    float previous[2] {};
    int zeroRun[2] {};
    int longestZeroRun = 0;

    void fillInput (std::vector<float>& left, std::vector<float>& right) const
    {
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = inputSample (frames + i, 0);
            right[(size_t) i] = inputSample (frames + i, 1);
        }
    }

    // The largest difference of the block's output from the input delayed
    // by the latency (frames before the latency compared with silence).
    void noteBlock (const float* left, const float* right)
    {
        double worst = 0;
        for (int i = 0; i < blockSize; ++i)
        {
            const long long source = frames + i - latency;
            const float l = source >= 0 ? inputSample (source, 0) : 0.0f;
            const float r = source >= 0 ? inputSample (source, 1) : 0.0f;
            worst = std::max ({ worst, (double) std::abs (left[i] - l), (double) std::abs (right[i] - r) });
            noteFrame (source >= 0, left[i], right[i]);
        }
        dryDeviation.add (worst);
        frames += blockSize;
    }

    void noteFrame (bool pastLatency, float l, float r)
    {
        const float both[2] = { l, r };
        for (int c = 0; c < 2; ++c)
        {
            const float v = both[c];
            peak = std::max (peak, (double) std::abs (v));
            squares += (double) v * v;
            if (framesSeen > 0)
                step = std::max (step, (double) std::abs (v - previous[c]));
            previous[c] = v;
            zeroRun[c] = pastLatency && v == 0.0f ? zeroRun[c] + 1 : 0;
            longestZeroRun = std::max (longestZeroRun, zeroRun[c]);
        }
        ++framesSeen;
        if (++inWindow == windowFrames)
        {
            windowPeak.add (peak);
            windowRms.add (std::sqrt (squares / (2.0 * windowFrames)));
            windowStep.add (step);
            peak = squares = step = 0;
            inWindow = 0;
        }
    }

    void noteOut (const unsigned char* d)
    {
        const int kind = d[0] & 0xf0;
        if (kind == 0x90 && d[2] > 0)
            notesOut.add ("on" + juce::String ((int) d[1]));
        else if (kind == 0x80 || kind == 0x90)
            notesOut.add ("off" + juce::String ((int) d[1]));
    }

    // The map-point targets of the plug-in's own chunk.
    void readMapPoints (const void* chunk, int size)
    {
        juce::Array<juce::var> targets;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (chunk, size))
            for (int i = 0; i < 12; ++i)
                if (auto* e = xml->getChildByName ("MapPoint" + juce::String (i)))
                    targets.add (e->getStringAttribute ("currentValue").getIntValue());
        mapPoints = targets;
    }
};

//==============================================================================
std::array<std::atomic<int>, 129> hostOpcodes {};   // counts; the last one for any opcode above 127
Report* vst2Report = nullptr;

VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    ++hostOpcodes[(size_t) juce::jlimit (0, 128, (int) opcode)];
    if (opcode == vst2op::hostVersion)
        return 2400;
    if (opcode == vst2op::hostIOChanged)
        return 1;
    if (opcode == vst2op::hostProcessEvents && ptr != nullptr && vst2Report != nullptr)
    {
        const auto* list = static_cast<const VstEvents*> (ptr);
        for (int i = 0; i < list->numEvents; ++i)
            if (list->events[i]->type == vst2op::midiType)
                vst2Report->noteOut ((const unsigned char*) reinterpret_cast<const VstMidiEvent*> (list->events[i])->midiData);
        return 1;
    }
    return 0;
}

bool runVst2 (const juce::String& path, const std::vector<Step>& steps, Report& report,
              juce::DynamicObject& result, juce::String& error)
{
    AEffect* effect = bare::openVst2 (path, hostCallback, error);
    if (effect == nullptr)
        return false;
    auto dispatch = [effect] (VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    { return effect->dispatcher (effect, op, index, value, ptr, opt); };

    dispatch (vst2op::open);
    dispatch (vst2op::setSampleRate, 0, 0, nullptr, (float) rate);
    dispatch (vst2op::setBlockSize, 0, blockSize);
    dispatch (vst2op::mainsChanged, 0, 1);

    // The latency reaches the host as a change of the module's input and
    // output, from the module's own message thread.
    bool ioChanged = false;
    for (int i = 0; i < 1000 && ! ioChanged; ++i)
    {
        ioChanged = hostOpcodes[(size_t) vst2op::hostIOChanged].load() > 0;
        if (! ioChanged)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    report.latency = effect->initialDelay;
    result.setProperty ("ioChanged", ioChanged);

    char canDoBypass[] = "bypass";
    juce::DynamicObject::Ptr answers = new juce::DynamicObject();
    answers->setProperty ("canDoBypass", (int) dispatch (vst2op::canDo, 0, 0, canDoBypass));
    answers->setProperty ("midiInputChannels", (int) dispatch (vst2op::numMidiInputChannels));
    answers->setProperty ("midiOutputChannels", (int) dispatch (vst2op::numMidiOutputChannels));
    answers->setProperty ("tailSize", (int) dispatch (vst2op::getTailSize));

    dispatch (vst2op::startProcess);
    vst2Report = &report;

    std::vector<VstMidiEvent> events;
    events.reserve (steps.size());
    std::vector<char> listMemory (sizeof (VstEvents) + steps.size() * sizeof (VstEvent*));
    auto* list = reinterpret_cast<VstEvents*> (listMemory.data());
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize),
                       outLeft ((size_t) blockSize), outRight ((size_t) blockSize);
    juce::Array<juce::var> bypassAnswers;

    for (const auto& s : steps)
    {
        if (s.kind == Step::note || s.kind == Step::controller)
        {
            VstMidiEvent e {};
            e.type = (decltype (e.type)) vst2op::midiType;
            e.byteSize = (int) sizeof (VstMidiEvent);
            for (int k = 0; k < 3; ++k)
                e.midiData[k] = (char) s.bytes[k];
            events.push_back (e);
            continue;
        }
        if (s.kind == Step::bypass || s.kind == Step::active)
        {
            bypassAnswers.add ((int) dispatch (vst2op::setBypass, 0, s.kind == Step::bypass ? 1 : 0));
            continue;
        }
        if (s.kind == Step::flush)
        {
            error = "a flush call is a VST3 host's";
            return false;
        }
        if (s.kind == Step::holdEdits || s.kind == Step::waitEdit || s.kind == Step::letEdit)
        {
            error = "held edits are a VST3 host's";
            return false;
        }

        list->numEvents = (int) events.size();
        for (size_t i = 0; i < events.size(); ++i)
            list->events[i] = reinterpret_cast<VstEvent*> (&events[i]);
        if (! events.empty())
            dispatch (vst2op::processEvents, 0, 0, list);
        events.clear();

        const int n = s.kind == Step::block ? blockSize : 0;
        report.fillInput (left, right);
        float* inputs[] = { left.data(), right.data() };
        float* outputs[] = { outLeft.data(), outRight.data() };
        effect->processReplacing (effect, inputs, outputs, n);
        if (n > 0)
            report.noteBlock (outLeft.data(), outRight.data());
    }
    vst2Report = nullptr;
    report.latencyAfter = effect->initialDelay;

    void* chunk = nullptr;
    const auto size = dispatch (vst2op::getChunk, 0, 0, &chunk);
    if (chunk != nullptr && size > 0)
        report.readMapPoints (chunk, (int) size);

    dispatch (vst2op::stopProcess);
    dispatch (vst2op::mainsChanged, 0, 0);
    dispatch (vst2op::close);

    answers->setProperty ("setBypass", bypassAnswers);
    result.setProperty ("answers", juce::var (answers.get()));
    juce::Array<juce::var> sent;
    for (size_t i = 0; i < hostOpcodes.size(); ++i)
        if (hostOpcodes[i].load() > 0)
            sent.add (i == 128 ? juce::var ("other") : juce::var ((int) i));
    result.setProperty ("hostOpcodes", sent);
    return true;
}

//==============================================================================
using namespace Steinberg;

template <class Interface>
struct Unmanaged : public Interface
{
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// The host's component handler: it takes every edit, and from holdEdits on
// keeps an edit begun on a thread other than the host's waiting in
// beginEdit until the host lets it go. Every wait is bounded (10 s).
struct EditGate final : Unmanaged<Vst::IComponentHandler>
{
    static constexpr auto bound = std::chrono::seconds (10);

    tresult PLUGIN_API beginEdit (Vst::ParamID) override
    {
        if (std::this_thread::get_id() == hostThread)
            return kResultOk;
        std::unique_lock<std::mutex> l (lock);
        if (! holding)
            return kResultOk;
        ++held;
        waiting = true;
        changed.notify_all();
        changed.wait_for (l, bound, [this] { return letGo || ! holding; });
        waiting = letGo = false;
        return kResultOk;
    }

    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }

    tresult PLUGIN_API endEdit (Vst::ParamID) override
    {
        if (std::this_thread::get_id() != hostThread)
        {
            const std::lock_guard<std::mutex> l (lock);
            ++ended;
            changed.notify_all();
        }
        return kResultOk;
    }

    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    void hold()
    {
        const std::lock_guard<std::mutex> l (lock);
        holding = true;
    }

    bool waitForEdit()
    {
        std::unique_lock<std::mutex> l (lock);
        return changed.wait_for (l, bound, [this] { return waiting; });
    }

    // The waiting edit goes on; true once it has ended.
    bool letOneGo()
    {
        std::unique_lock<std::mutex> l (lock);
        if (! waiting)
            return false;
        const int before = ended;
        letGo = true;
        changed.notify_all();
        return changed.wait_for (l, bound, [&] { return ended > before; });
    }

    void stopHolding()
    {
        const std::lock_guard<std::mutex> l (lock);
        holding = false;
        changed.notify_all();
    }

    int heldSoFar()
    {
        const std::lock_guard<std::mutex> l (lock);
        return held;
    }

    const std::thread::id hostThread = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false, waiting = false, letGo = false;
    int held = 0, ended = 0;
};

struct Events final : Unmanaged<Vst::IEventList>
{
    std::vector<Vst::Event> events;
    Report* out = nullptr;

    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }

    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= (int32) events.size())
            return kInvalidArgument;
        e = events[(size_t) index];
        return kResultOk;
    }

    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        if (out == nullptr)
            return kResultFalse;
        if (e.type == Vst::Event::kNoteOnEvent)
        {
            const unsigned char d[] = { 0x90, (unsigned char) e.noteOn.pitch, 100 };
            out->noteOut (d);
        }
        else if (e.type == Vst::Event::kNoteOffEvent)
        {
            const unsigned char d[] = { 0x80, (unsigned char) e.noteOff.pitch, 0 };
            out->noteOut (d);
        }
        return kResultOk;
    }
};

struct OnePoint final : Unmanaged<Vst::IParamValueQueue>
{
    Vst::ParamID id = 0;
    Vst::ParamValue value = 0;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;
        sampleOffset = 0;
        v = value;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
};

struct Changes final : Unmanaged<Vst::IParameterChanges>
{
    std::vector<OnePoint> points;   // reserved for every step

    int32 PLUGIN_API getParameterCount() override { return (int32) points.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) points.size() ? &points[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    void add (Vst::ParamID id, Vst::ParamValue value)
    {
        for (auto& p : points)
            if (p.id == id)
            {
                p.value = value;
                return;
            }
        points.emplace_back();
        points.back().id = id;
        points.back().value = value;
    }
};

struct Stream final : Unmanaged<IBStream>
{
    juce::MemoryBlock bytes;
    int64 position = 0;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) juce::jlimit<int64> (0, numBytes, (int64) bytes.getSize() - position);
        std::memcpy (buffer, static_cast<const char*> (bytes.getData()) + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if ((size_t) (position + numBytes) > bytes.getSize())
            bytes.setSize ((size_t) (position + numBytes), true);
        std::memcpy (static_cast<char*> (bytes.getData()) + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.getSize();
        position = juce::jlimit<int64> (0, (int64) bytes.getSize(), base + pos);
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultOk;
    }
};

bool runVst3 (const juce::String& bundle, const std::vector<Step>& steps, Report& report,
              juce::DynamicObject& result, juce::String& error)
{
    bare::Vst3Module module;
    if (! module.load (bundle, error))
        return false;
    EditGate gate;
    bare::Vst3Instance instance;
    // A held edit goes on before the instance goes (on every path).
    struct ReleaseAtEnd
    {
        EditGate& gate;
        ~ReleaseAtEnd() { gate.stopHolding(); }
    } releaseAtEnd { gate };
    if (! instance.createAnyAudioComponent (*module.factory))
    {
        error = "no audio component in " + bundle;
        return false;
    }
    auto* component = instance.component;
    instance.queryProcessor();

    // The bypass is the parameter the edit controller marks as one.
    instance.createController (*module.factory, &gate);
    if (instance.processor == nullptr || instance.controller == nullptr)
    {
        error = "no audio processor or edit controller";
        return false;
    }
    instance.connect();
    auto* processor = instance.processor;
    auto* controller = instance.controller;
    bool bypassFound = false;
    Vst::ParamID bypassId = 0;
    for (int32 i = 0; i < controller->getParameterCount() && ! bypassFound; ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
        {
            bypassFound = true;
            bypassId = info.id;
        }
    }
    if (! bypassFound)
    {
        error = "no bypass parameter";
        return false;
    }

    instance.startProcessing (blockSize, rate);
    report.latency = (int) processor->getLatencySamples();

    Events in, out;
    out.out = &report;
    Changes changes;
    changes.points.reserve (steps.size());
    in.events.reserve (steps.size());
    Vst::IMidiMapping* midiMapping = nullptr;
    controller->queryInterface (Vst::IMidiMapping::iid, (void**) &midiMapping);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize),
                       outLeft ((size_t) blockSize), outRight ((size_t) blockSize);

    for (const auto& s : steps)
    {
        if (s.kind == Step::note || s.kind == Step::controller)
        {
            Vst::Event e {};
            if (s.kind == Step::controller)
            {
                // A controller goes to the parameter the plug-in assigns it.
                Vst::ParamID id = 0;
                if (midiMapping == nullptr || midiMapping->getMidiControllerAssignment (0, 0, s.bytes[1], id) != kResultTrue)
                {
                    error = "no parameter for controller " + juce::String ((int) s.bytes[1]);
                    return false;
                }
                changes.add (id, 0.0);
                continue;
            }
            if (s.bytes[0] == 0x90)
            {
                e.type = Vst::Event::kNoteOnEvent;
                e.noteOn.pitch = s.bytes[1];
                e.noteOn.velocity = s.bytes[2] / 127.0f;
                e.noteOn.noteId = -1;
            }
            else
            {
                e.type = Vst::Event::kNoteOffEvent;
                e.noteOff.pitch = s.bytes[1];
                e.noteOff.noteId = -1;
            }
            in.events.push_back (e);
            continue;
        }
        if (s.kind == Step::bypass || s.kind == Step::active)
        {
            changes.add (bypassId, s.kind == Step::bypass ? 1.0 : 0.0);
            continue;
        }
        if (s.kind == Step::holdEdits)
        {
            gate.hold();
            continue;
        }
        if (s.kind == Step::waitEdit || s.kind == Step::letEdit)
        {
            if (! (s.kind == Step::waitEdit ? gate.waitForEdit() : gate.letOneGo()))
            {
                error = s.kind == Step::waitEdit ? "no edit began within 10 s" : "no edit waited, or it did not end within 10 s";
                return false;
            }
            continue;
        }

        report.fillInput (left, right);
        float* inputs[] = { left.data(), right.data() };
        float* outputs[] = { outLeft.data(), outRight.data() };
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = s.kind == Step::block ? blockSize : 0;
        if (s.kind != Step::flush)
        {
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
        }
        data.inputEvents = &in;
        data.outputEvents = &out;
        data.inputParameterChanges = &changes;
        processor->process (data);
        in.events.clear();
        changes.points.clear();
        if (s.kind == Step::block)
            report.noteBlock (outLeft.data(), outRight.data());
    }

    report.latencyAfter = (int) processor->getLatencySamples();

    Stream state;
    if (component->getState (&state) == kResultOk)
        report.readMapPoints (state.bytes.getData(), (int) state.bytes.getSize());
    gate.stopHolding();
    result.setProperty ("editsHeld", gate.heldSoFar());

    instance.stopProcessing();
    if (midiMapping != nullptr)
        midiMapping->release();
    result.setProperty ("bypassParameter", (juce::int64) bypassId);
    return true;
}
} // namespace

int runBypass (const Options& options)
{
    if (options.positional.isEmpty())
    {
        std::cerr << "bypass: no module given\n";
        return 2;
    }
    const auto path = options.positional[0];
    const bool vst3 = path.endsWith (".vst3");
    std::vector<Step> steps;
    juce::String error;
    if (! parseSteps (options.get ("steps"), steps, error))
    {
        std::cerr << "bypass: " << error << "\n";
        return 2;
    }
    const int hz = options.get ("rate", "44100").getIntValue();
    blockSize = options.get ("block-size", "512").getIntValue();
    if (hz < 8000 || hz > 768000 || blockSize < 1 || blockSize > 65536)
    {
        std::cerr << "bypass: --rate takes 8000..768000 (Hz), --block-size 1..65536 (frames)\n";
        return 2;
    }
    rate = hz;

    Report report;
    report.windowFrames = hz / 100;
    juce::DynamicObject::Ptr result = new juce::DynamicObject();
    if (! (vst3 ? runVst3 (path, steps, report, *result, error) : runVst2 (path, steps, report, *result, error)))
    {
        std::cerr << "bypass: " << error << "\n";
        return 1;
    }
    result->setProperty ("format", vst3 ? "VST3" : "VST2");
    result->setProperty ("latency", report.latency);
    result->setProperty ("mapPoints", report.mapPoints);
    result->setProperty ("latencyAfter", report.latencyAfter);
    result->setProperty ("dryDeviation", report.dryDeviation);
    result->setProperty ("windowFrames", report.windowFrames);
    result->setProperty ("windowPeak", report.windowPeak);
    result->setProperty ("windowRms", report.windowRms);
    result->setProperty ("windowStep", report.windowStep);
    result->setProperty ("longestZeroRun", report.longestZeroRun);
    result->setProperty ("notesOut", report.notesOut);
    printJson (juce::var (result.get()));
    return 0;
}
} // namespace host
