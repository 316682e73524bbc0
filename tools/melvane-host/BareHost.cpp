// The `burst` subcommand: a bare host that loads a module through its own
// entry points, not the framework's hosting, and hands it a block's events
// all at once, of any size and number, as VST2 hosts (a VstEvents list) and
// VST3 hosts (an event list of its own) may. The framework's hosting cannot:
// its VST3 host passes at most 2,048 events a block, and its MIDI buffer
// holds no event of 65,530 bytes or more.
//
// Three blocks of 512 frames at 44.1 kHz, stereo, a quiet tone in:
//   block 0: a note-on (channel 1, key 64);
//   block 1: a system-exclusive message of --sysex=<bytes> (VST2: the whole
//            message, F0 and F7 among them; VST3: the data a host hands
//            over, without them), then --events=<n> polyphonic-pressure
//            messages spread over the block in time order, then the
//            note-off at the block's last frame;
//   block 2: nothing.
// --plan=<file> replaces those events: one line for each event,
// "<block> <frame> <bytes in hex>" (a system-exclusive message whole, F0 to
// F7: a VST3 host hands over the data between them, or with "raw" before the
// bytes, the bytes as they are), and "<block> resume" to suspend and resume
// the module before that block; as many blocks as the plan names. A VST3
// host hands over notes, polyphonic pressure and controllers (as legacy
// controller events) of any channel and system exclusive; other messages
// have no VST3 event and are left out there. The JSON then lists every
// event that came back out ("out": block, frame, bytes in hex; a short
// VST2 event's three bytes, a system-exclusive one's every byte, a VST3 data
// event's data, none for no data).
// The plug-in passes its MIDI through: the JSON says what came back out
// (events per block, whether the note-off did, the sizes of the
// system-exclusive messages), the map-point targets in the plug-in's state
// after the last block ("mapPoints": what the notes it holds pull each
// degree to), the thread time of block 1's calls, and with
// --count-realtime what the module did inside its callbacks (allocations,
// releases, blocking locks). --text-query (VST2) first asks every parameter
// whether it takes text (effString2Parameter with no text) and reports the
// answers and which parameters changed. A VST2 module is also asked
// effKeysRequired by the interface's standard number, 57, written out here
// ("keysRequired": its answer, 0 when the editor needs the keys).
#include "BareModule.h"
#include "HostCommands.h"
#include "RealtimeProbe.h"


#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace host
{
namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int heldKey = 64;

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// One event as the scenario describes it, before either format's form.
struct Planned
{
    int frame = 0;
    std::vector<unsigned char> bytes;   // a short message, or a whole system-exclusive one
    bool raw = false;                   // VST3: the bytes as they are, not the data between F0 and F7
};

struct Plan
{
    std::vector<std::vector<Planned>> blocks;
    std::vector<bool> resumeBefore;
    size_t numEvents = 0;   // with a plan file
    size_t numBytes = 0;
};

Plan planBlocks (int events, int sysExBytes)
{
    Plan plan;
    plan.blocks.resize (3);
    plan.resumeBefore.resize (3);
    plan.blocks[0].push_back ({ 0, { 0x90, heldKey, 100 } });
    auto& burst = plan.blocks[1];
    burst.reserve ((size_t) events + 2);
    if (sysExBytes >= 2)
    {
        Planned p;
        p.bytes.resize ((size_t) sysExBytes);
        for (size_t i = 0; i < p.bytes.size(); ++i)
            p.bytes[i] = (unsigned char) ((i * 7 + 3) % 128);
        p.bytes.front() = 0xf0;
        p.bytes.back() = 0xf7;
        burst.push_back (std::move (p));
    }
    for (int i = 0; i < events; ++i)
        burst.push_back ({ (int) ((long long) i * (blockSize - 1) / std::max (1, events)),
                           { 0xa0, (unsigned char) (i % 128), (unsigned char) (i % 100) } });
    burst.push_back ({ blockSize - 1, { 0x80, heldKey, 0 } });
    return plan;
}

bool readPlan (const juce::File& file, Plan& plan, juce::String& error)
{
    juce::StringArray lines;
    file.readLines (lines);
    for (const auto& line : lines)
    {
        auto tokens = juce::StringArray::fromTokens (line, " ", "");
        tokens.removeEmptyStrings();
        if (tokens.isEmpty())
            continue;
        const int block = tokens[0].getIntValue();
        if (block < 0 || block > 100000 || tokens.size() < 2)
        {
            error = "bad plan line: " + line;
            return false;
        }
        if ((size_t) block >= plan.blocks.size())
        {
            plan.blocks.resize ((size_t) block + 1);
            plan.resumeBefore.resize ((size_t) block + 1);
        }
        if (tokens[1] == "resume")
        {
            plan.resumeBefore[(size_t) block] = true;
            continue;
        }
        Planned p;
        p.frame = tokens[1].getIntValue();
        int first = 2;
        if (tokens[2] == "raw")
        {
            p.raw = true;
            ++first;
        }
        for (int i = first; i < tokens.size(); ++i)
            p.bytes.push_back ((unsigned char) tokens[i].getHexValue32());
        if (p.bytes.empty())
        {
            error = "no bytes in plan line: " + line;
            return false;
        }
        plan.numBytes += p.bytes.size();
        ++plan.numEvents;
        plan.blocks[(size_t) block].push_back (std::move (p));
    }
    return true;
}

// What came back out, counted without allocating (the callbacks run inside
// the module's process call): every storage is reserved before processing.
struct Outgoing
{
    std::vector<int> events;
    bool noteOff = false;
    int sysEx[8] {};
    int numSysEx = 0;
    int block = 0;

    // With a plan file, every event: block, frame, and its bytes in the pool.
    struct Event
    {
        int block, frame;
        size_t offset, size;
    };
    bool keep = false;
    std::vector<Event> kept;
    std::vector<unsigned char> pool;

    void reserve (const Plan& plan)
    {
        events.assign (plan.blocks.size(), 0);
        keep = plan.numEvents > 0;
        kept.reserve (plan.numEvents + 64);
        pool.reserve (plan.numBytes + 256);
    }

    void record (int frame, const unsigned char* d, size_t size)
    {
        if (! keep || kept.size() == kept.capacity() || pool.size() + size > pool.capacity())
            return;
        kept.push_back ({ block, frame, pool.size(), size });
        if (size > 0)
            pool.insert (pool.end(), d, d + size);
    }

    void note (const unsigned char* d, int size, int frame = 0)
    {
        ++events[(size_t) block];
        if (size >= 3 && ((d[0] & 0xf0) == 0x80 || ((d[0] & 0xf0) == 0x90 && d[2] == 0)) && d[1] == heldKey)
            noteOff = true;
        record (frame, d, (size_t) size);
    }

    void sysExOf (const unsigned char* d, int size, int frame = 0)
    {
        ++events[(size_t) block];
        if (numSysEx < 8)
            sysEx[numSysEx++] = size;
        if (d != nullptr || size == 0)
            record (frame, d, (size_t) std::max (0, size));
    }
};

struct Run
{
    Plan plan;
    Outgoing out;
    double burstSeconds = 0;
    realtimeprobe::Counts counts;
    juce::var textQuery;
    juce::var mapPoints;      // in the plug-in's state after the last block
    juce::var keysRequired;   // VST2: the answer to effKeysRequired

    // Runs block b's process call: its thread time kept for the burst's
    // block, what it allocated and locked counted where asked.
    template <typename Call>
    void process (int b, bool count, Call&& call)
    {
        out.block = b;
        if (count)
            realtimeprobe::arm();
        const double start = threadSeconds();
        call();
        const double seconds = threadSeconds() - start;
        if (count)
        {
            const auto c = realtimeprobe::disarm();
            counts.allocations += c.allocations;
            counts.releases += c.releases;
            counts.locks += c.locks;
        }
        if (b == 1)
            burstSeconds = seconds;
    }
};

std::vector<float> toneBlock (int block, int channel)
{
    std::vector<float> v ((size_t) blockSize);
    for (int i = 0; i < blockSize; ++i)
        v[(size_t) i] = (float) (0.2 * std::sin (2.0 * M_PI * 220.0 * (block * blockSize + i) / rate + channel));
    return v;
}

//==============================================================================
Outgoing* vst2Out = nullptr;

VstIntPtr VSTCALLBACK vst2HostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    if (opcode == audioMasterVersion)
        return 2400;
    if (opcode == audioMasterProcessEvents && ptr != nullptr && vst2Out != nullptr)
    {
        const auto* list = static_cast<const VstEvents*> (ptr);
        for (int i = 0; i < list->numEvents; ++i)
        {
            const auto* e = list->events[i];
            if (e->type == kVstMidiType)
                vst2Out->note ((const unsigned char*) reinterpret_cast<const VstMidiEvent*> (e)->midiData, 3, e->deltaFrames);
            else if (e->type == kVstSysExType)
            {
                const auto* se = reinterpret_cast<const VstMidiSysexEvent*> (e);
                vst2Out->sysExOf ((const unsigned char*) se->sysexDump, (int) se->dumpBytes, e->deltaFrames);
            }
        }
        return 1;
    }
    return 0;
}

bool runVst2 (const juce::String& path, const Options& options, Run& run, juce::String& error)
{
    AEffect* effect = bare::openVst2 (path, vst2HostCallback, error);
    if (effect == nullptr)
        return false;
    auto dispatch = [effect] (VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    { return effect->dispatcher (effect, op, index, value, ptr, opt); };

    dispatch (effOpen);

    // effKeysRequired by the interface's standard number (the header the
    // host is built on may number it otherwise).
    constexpr VstInt32 keysRequiredOpcode = 57;
    run.keysRequired = (int) dispatch (keysRequiredOpcode);

    if (options.has ("text-query"))
    {
        juce::DynamicObject::Ptr q = new juce::DynamicObject();
        int yes = 0;
        juce::Array<juce::var> changed;
        for (int i = 0; i < effect->numParams; ++i)
        {
            effect->setParameter (effect, i, (float) ((i % 5) + 1) / 7.0f);
            const float before = effect->getParameter (effect, i);
            if (dispatch (effString2Parameter, i, 0, nullptr) != 0)
                ++yes;
            if (std::abs (effect->getParameter (effect, i) - before) > 1.0e-6f)
                changed.add (i);
        }
        q->setProperty ("parameters", effect->numParams);
        q->setProperty ("answeredYes", yes);
        q->setProperty ("changed", changed);
        run.textQuery = juce::var (q.get());
    }

    dispatch (effSetSampleRate, 0, 0, nullptr, (float) rate);
    dispatch (effSetBlockSize, 0, blockSize);
    dispatch (effMainsChanged, 0, 1);
    dispatch (effStartProcess);

    const auto& blocks = run.plan.blocks;
    const bool count = options.has ("count-realtime");
    if (count)
        realtimeprobe::setScope (juce::File (path).getFileName().toRawUTF8());
    vst2Out = &run.out;

    for (int b = 0; b < (int) blocks.size(); ++b)
    {
        if (run.plan.resumeBefore[(size_t) b])
        {
            dispatch (effStopProcess);
            dispatch (effMainsChanged, 0, 0);
            dispatch (effMainsChanged, 0, 1);
            dispatch (effStartProcess);
        }

        // The list as a host builds it: the events and then their pointers.
        const auto& planned = blocks[(size_t) b];
        std::vector<VstMidiEvent> shortEvents (planned.size());
        std::vector<VstMidiSysexEvent> sysExEvents (planned.size());
        std::vector<char> listMemory (sizeof (VstEvents) + planned.size() * sizeof (VstEvent*));
        auto* list = reinterpret_cast<VstEvents*> (listMemory.data());
        list->numEvents = (int) planned.size();
        for (size_t i = 0; i < planned.size(); ++i)
        {
            const auto& p = planned[i];
            if (p.bytes[0] == 0xf0)
            {
                auto& e = sysExEvents[i];
                e = {};
                e.type = kVstSysExType;
                e.byteSize = (int) sizeof (VstMidiSysexEvent);
                e.deltaFrames = p.frame;
                e.dumpBytes = (VstIntPtr) p.bytes.size();
                e.sysexDump = (char*) p.bytes.data();
                list->events[i] = reinterpret_cast<VstEvent*> (&e);
            }
            else
            {
                auto& e = shortEvents[i];
                e = {};
                e.type = kVstMidiType;
                e.byteSize = (int) sizeof (VstMidiEvent);
                e.deltaFrames = p.frame;
                for (size_t k = 0; k < p.bytes.size() && k < 3; ++k)
                    e.midiData[k] = (char) p.bytes[k];
                list->events[i] = reinterpret_cast<VstEvent*> (&e);
            }
        }
        auto left = toneBlock (b, 0), right = toneBlock (b, 1);
        std::vector<float> outLeft ((size_t) blockSize), outRight ((size_t) blockSize);
        float* inputs[] = { left.data(), right.data() };
        float* outputs[] = { outLeft.data(), outRight.data() };

        run.process (b, count, [&]
        {
            dispatch (effProcessEvents, 0, 0, list);
            effect->processReplacing (effect, inputs, outputs, blockSize);
        });
    }
    vst2Out = nullptr;

    void* chunk = nullptr;
    const auto chunkSize = dispatch (effGetChunk, 0, 0, &chunk);
    run.mapPoints = bare::mapPointTargets (chunk, chunkSize > 0 ? (size_t) chunkSize : 0);

    dispatch (effStopProcess);
    dispatch (effMainsChanged, 0, 0);
    dispatch (effClose);
    return true;
}

//==============================================================================
using namespace Steinberg;

// A host's event list: the block's events, or what the module passes out.
struct EventList final : public Vst::IEventList
{
    std::vector<Vst::Event> events;
    Outgoing* out = nullptr;

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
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
        const auto value = [] (float v) { return (unsigned char) std::lround (std::clamp (v, 0.0f, 1.0f) * 127.0f); };
        if (e.type == Vst::Event::kDataEvent)
            out->sysExOf (e.data.bytes, (int) e.data.size, e.sampleOffset);
        else if (e.type == Vst::Event::kNoteOffEvent)
        {
            const unsigned char d[] = { (unsigned char) (0x80 | (e.noteOff.channel & 15)), (unsigned char) e.noteOff.pitch, value (e.noteOff.velocity) };
            out->note (d, 3, e.sampleOffset);
        }
        else if (e.type == Vst::Event::kNoteOnEvent)
        {
            const unsigned char d[] = { (unsigned char) (0x90 | (e.noteOn.channel & 15)), (unsigned char) e.noteOn.pitch, value (e.noteOn.velocity) };
            out->note (d, 3, e.sampleOffset);
        }
        else if (e.type == Vst::Event::kPolyPressureEvent)
        {
            const unsigned char d[] = { (unsigned char) (0xa0 | (e.polyPressure.channel & 15)), (unsigned char) e.polyPressure.pitch, value (e.polyPressure.pressure) };
            out->note (d, 3, e.sampleOffset);
        }
        else if (e.type == Vst::Event::kLegacyMIDICCOutEvent)
        {
            // A controller, or what the framework passes on in its form:
            // channel pressure, pitch bend, program change, polyphonic pressure.
            const auto& cc = e.midiCCOut;
            const auto channel = (unsigned char) (cc.channel & 15);
            const auto v1 = (unsigned char) cc.value, v2 = (unsigned char) cc.value2;
            if (cc.controlNumber < 128)
            {
                const unsigned char d[] = { (unsigned char) (0xb0 | channel), cc.controlNumber, v1 };
                out->note (d, 3, e.sampleOffset);
            }
            else if (cc.controlNumber == Vst::kAfterTouch || cc.controlNumber == Vst::kCtrlProgramChange)
            {
                const unsigned char d[] = { (unsigned char) ((cc.controlNumber == Vst::kAfterTouch ? 0xd0 : 0xc0) | channel), v1 };
                out->note (d, 2, e.sampleOffset);
            }
            else if (cc.controlNumber == Vst::kPitchBend || cc.controlNumber == Vst::kCtrlPolyPressure)
            {
                const unsigned char d[] = { (unsigned char) ((cc.controlNumber == Vst::kPitchBend ? 0xe0 : 0xa0) | channel), v1, v2 };
                out->note (d, 3, e.sampleOffset);
            }
            else
            {
                const unsigned char d[] = { 0 };
                out->note (d, 1, e.sampleOffset);
            }
        }
        else
        {
            const unsigned char d[] = { 0, 0, 0 };
            out->note (d, 1, e.sampleOffset);
        }
        return kResultOk;
    }
};

bool runVst3 (const juce::String& bundle, const Options& options, Run& run, juce::String& error)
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
    auto* component = instance.component;
    if (! instance.queryProcessor())
    {
        error = "the component is no audio processor";
        return false;
    }
    auto* processor = instance.processor;

    instance.startProcessing (blockSize, rate);

    const auto& blocks = run.plan.blocks;
    const bool count = options.has ("count-realtime");
    if (count)
        realtimeprobe::setScope ("Melvane.so");

    for (int b = 0; b < (int) blocks.size(); ++b)
    {
        if (run.plan.resumeBefore[(size_t) b])
        {
            processor->setProcessing (false);
            component->setActive (false);
            component->setActive (true);
            processor->setProcessing (true);
        }

        EventList in, out;
        out.out = &run.out;
        in.events.reserve (blocks[(size_t) b].size());
        for (const auto& p : blocks[(size_t) b])
        {
            Vst::Event e {};
            e.sampleOffset = p.frame;
            const int channel = p.bytes[0] & 0x0f;
            const auto dataByte = [&p] (size_t i) { return i < p.bytes.size() ? p.bytes[i] : (unsigned char) 0; };
            if (p.bytes[0] == 0xf0 || p.raw)
            {
                e.type = Vst::Event::kDataEvent;
                e.data.type = Vst::DataEvent::kMidiSysEx;
                const bool framed = ! p.raw && p.bytes.size() >= 2;
                e.data.bytes = p.bytes.data() + (framed ? 1 : 0);
                e.data.size = (uint32) p.bytes.size() - (framed ? 2 : 0);
            }
            else if ((p.bytes[0] & 0xf0) == 0x90)
            {
                e.type = Vst::Event::kNoteOnEvent;
                e.noteOn.channel = (int16) channel;
                e.noteOn.pitch = dataByte (1);
                e.noteOn.velocity = (float) dataByte (2) / 127.0f;
                e.noteOn.noteId = -1;
            }
            else if ((p.bytes[0] & 0xf0) == 0x80)
            {
                e.type = Vst::Event::kNoteOffEvent;
                e.noteOff.channel = (int16) channel;
                e.noteOff.pitch = dataByte (1);
                e.noteOff.velocity = (float) dataByte (2) / 127.0f;
                e.noteOff.noteId = -1;
            }
            else if ((p.bytes[0] & 0xf0) == 0xa0)
            {
                e.type = Vst::Event::kPolyPressureEvent;
                e.polyPressure.channel = (int16) channel;
                e.polyPressure.pitch = dataByte (1);
                e.polyPressure.pressure = (float) dataByte (2) / 127.0f;
                e.polyPressure.noteId = -1;
            }
            else if ((p.bytes[0] & 0xf0) == 0xb0)
            {
                e.type = Vst::Event::kLegacyMIDICCOutEvent;
                e.midiCCOut.channel = (int8) channel;
                e.midiCCOut.controlNumber = dataByte (1);
                e.midiCCOut.value = (int8) dataByte (2);
            }
            else
                continue;   // no VST3 event for it
            in.events.push_back (e);
        }

        auto left = toneBlock (b, 0), right = toneBlock (b, 1);
        std::vector<float> outLeft ((size_t) blockSize), outRight ((size_t) blockSize);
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
        data.numSamples = blockSize;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputEvents = &in;
        data.outputEvents = &out;

        run.process (b, count, [&] { processor->process (data); });
    }

    auto* state = new MemoryStream();
    if (component->getState (state) == kResultOk)
        run.mapPoints = bare::mapPointTargets (state->getData(), (size_t) state->getSize());
    state->release();

    instance.stopProcessing();
    return true;
}
} // namespace

int runBurst (const Options& options)
{
    if (options.positional.isEmpty())
    {
        std::cerr << "burst: no module given\n";
        return 2;
    }
    const auto path = options.positional[0];
    const bool vst3 = path.endsWith (".vst3");
    Run run;
    juce::String error;
    if (options.has ("plan"))
    {
        if (! readPlan (juce::File (options.get ("plan")), run.plan, error))
        {
            std::cerr << "burst: " << error << "\n";
            return 2;
        }
    }
    else
        run.plan = planBlocks (options.get ("events", "0").getIntValue(), options.get ("sysex", "0").getIntValue());
    run.out.reserve (run.plan);
    if (! (vst3 ? runVst3 (path, options, run, error) : runVst2 (path, options, run, error)))
    {
        std::cerr << "burst: " << error << "\n";
        return 1;
    }

    juce::DynamicObject::Ptr result = new juce::DynamicObject();
    result->setProperty ("format", vst3 ? "VST3" : "VST2");
    juce::Array<juce::var> perBlock;
    for (const auto n : run.out.events)
        perBlock.add (n);
    result->setProperty ("eventsOut", perBlock);
    result->setProperty ("noteOffOut", run.out.noteOff);
    juce::Array<juce::var> sysEx;
    for (int i = 0; i < run.out.numSysEx; ++i)
        sysEx.add (run.out.sysEx[i]);
    result->setProperty ("sysExOut", sysEx);
    if (run.out.keep)
    {
        juce::Array<juce::var> out;
        for (const auto& e : run.out.kept)
            out.add (juce::Array<juce::var> { e.block, e.frame,
                                              juce::String::toHexString (run.out.pool.data() + e.offset, (int) e.size, 0) });
        result->setProperty ("out", out);
    }
    result->setProperty ("burstThreadSeconds", run.burstSeconds);
    result->setProperty ("blockSeconds", blockSize / rate);
    if (options.has ("count-realtime"))
    {
        juce::DynamicObject::Ptr c = new juce::DynamicObject();
        c->setProperty ("available", realtimeprobe::available());
        c->setProperty ("blocks", (int) run.plan.blocks.size());
        c->setProperty ("allocations", (juce::int64) run.counts.allocations);
        c->setProperty ("releases", (juce::int64) run.counts.releases);
        c->setProperty ("locks", (juce::int64) run.counts.locks);
        result->setProperty ("realtime", juce::var (c.get()));
    }
    if (! run.textQuery.isVoid())
        result->setProperty ("textQuery", run.textQuery);
    result->setProperty ("mapPoints", run.mapPoints);
    if (! run.keysRequired.isVoid())
        result->setProperty ("keysRequired", run.keysRequired);
    printJson (juce::var (result.get()));
    return 0;
}
} // namespace host
