// The `controller-restore` subcommand: a bare VST3 host that loads the
// module through its own entry points (not the framework's hosting, which
// calls IEditController::setComponentState after every restore) and
// restores the component alone, as some hosts do, then reads the values
// from the edit controller. Each instance is a component and its controller,
// connected to each other directly, with a component handler of this host
// that records the restart requests and the edits it is sent.
//
//   A: every parameter set through the controller (the bypass on), its
//      state saved (stateA).
//   R: the reference, restored the way hosts that call setComponentState
//      do (setState, then setComponentState): what the plug-in holds after
//      the restore of stateA, read from its controller.
//   B: other values set, the MIDI controller parameters of channel 1 among
//      them; setState (stateA) on the component only, on this thread; the
//      controller read at once; then the host sets every third parameter
//      (the bypass off) right after the restore.
//   C: setState (stateA) on the component only, from another thread, which
//      reads the controller the moment the call returns; this thread then
//      waits (20 s at most) for C's restart request, which the module posts
//      to its message thread after every message B's restore posted there,
//      and looks 300 ms longer for anything sent late.
//   B again: read after all that; its state saved (stateB).
//   D: setState (stateB) on the component only: the controller read at once
//      (what B's processor held: the values set after the restore).
// The JSON lists, for each reading, the parameters whose value is not the
// one expected (normalised values; the reference's to 1e-6, a value set
// through the controller and saved to 1e-3), the restart requests each
// handler received (flags, and on which thread) and the edits (begin,
// perform, end) any handler received.
#include "BareModule.h"
#include "HostCommands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace host
{
namespace
{
using namespace Steinberg;

// The host's component handler: counts what the plug-in sends it.
struct Handler final : public Vst::IComponentHandler
{
    std::atomic<int> restarts { 0 }, restartFlags { 0 }, edits { 0 };
    std::atomic<std::thread::id> restartThread {};

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid))
        {
            *obj = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { ++edits; return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { ++edits; return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { ++edits; return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        restartFlags |= flags;
        restartThread = std::this_thread::get_id();
        ++restarts;
        return kResultOk;
    }

    bool valuesChanged() const { return restarts.load() > 0 && (restartFlags.load() & Vst::kParamValuesChanged) != 0; }
};

struct Parameter
{
    Vst::ParamID id = 0;
    juce::String name;
    int steps = 0;
    bool bypass = false;
    bool midiController = false;
};

// A component and its controller, connected; the handler outlives them.
struct Instance
{
    Handler handler;
    bare::Vst3Instance parts;

    std::vector<double> read (const std::vector<Parameter>& parameters) const
    {
        std::vector<double> values;
        values.reserve (parameters.size());
        for (const auto& p : parameters)
            values.push_back (parts.controller->getParamNormalized (p.id));
        return values;
    }

    juce::MemoryBlock saveState() const
    {
        auto* stream = new MemoryStream();
        parts.component->getState (stream);
        juce::MemoryBlock block (stream->getData(), (size_t) stream->getSize());
        stream->release();
        return block;
    }

    bool restoreComponent (const juce::MemoryBlock& state) const
    {
        auto* stream = new MemoryStream (const_cast<void*> (state.getData()), (TSize) state.getSize());
        const bool done = parts.component->setState (stream) == kResultOk;
        stream->release();
        return done;
    }

    void restoreController (const juce::MemoryBlock& state) const
    {
        auto* stream = new MemoryStream (const_cast<void*> (state.getData()), (TSize) state.getSize());
        parts.controller->setComponentState (stream);
        stream->release();
    }
};

struct Module
{
    bare::Vst3Module loaded;
    TUID componentClass {};

    bool load (const juce::String& bundle, juce::String& error)
    {
        if (! loaded.load (bundle, error))
            return false;
        if (loaded.findAudioClass (componentClass))
            return true;
        error = "no audio component in " + bundle;
        return false;
    }

    // A component and its controller, connected, with this host's handler.
    std::unique_ptr<Instance> create (juce::String& error) const
    {
        auto instance = std::make_unique<Instance>();
        auto& parts = instance->parts;
        if (! parts.createComponent (*loaded.factory, componentClass))
        {
            error = "the module made no component";
            return nullptr;
        }
        const auto controller = parts.createController (*loaded.factory, &instance->handler);
        if (controller == bare::Vst3Instance::Controller::noneNamed)
        {
            error = "the component names no controller";
            return nullptr;
        }
        if (controller == bare::Vst3Instance::Controller::notMade)
        {
            error = "the module made no controller";
            return nullptr;
        }
        if (! parts.connect())
        {
            error = "component or controller is no connection point";
            return nullptr;
        }
        return instance;
    }
};

std::vector<Parameter> parametersOf (Vst::IEditController& controller)
{
    std::vector<Parameter> parameters;
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) != kResultOk)
            continue;
        Parameter p;
        p.id = info.id;
        p.name = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
        p.steps = info.stepCount;
        p.bypass = (info.flags & Vst::ParameterInfo::kIsBypass) != 0;
        p.midiController = p.name.startsWith ("MIDI CC ");
        parameters.push_back (p);
    }
    return parameters;
}

// The parameters whose reading is not the expected value, as a JSON object:
// checked, the number that differ and the first ten of them.
juce::var compare (const std::vector<Parameter>& parameters, const std::vector<double>& got,
                   const std::vector<double>& expected, const std::vector<double>& tolerance)
{
    juce::Array<juce::var> first;
    int differing = 0;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (std::abs (got[i] - expected[i]) <= tolerance[i])
            continue;
        if (++differing <= 10)
        {
            juce::DynamicObject::Ptr d = new juce::DynamicObject();
            d->setProperty ("name", parameters[i].name);
            d->setProperty ("expected", expected[i]);
            d->setProperty ("read", got[i]);
            first.add (juce::var (d.get()));
        }
    }
    juce::DynamicObject::Ptr r = new juce::DynamicObject();
    r->setProperty ("checked", (int) parameters.size());
    r->setProperty ("differing", differing);
    r->setProperty ("first", first);
    return juce::var (r.get());
}

juce::var restartsOf (const Handler& handler, std::thread::id restoring)
{
    juce::DynamicObject::Ptr r = new juce::DynamicObject();
    r->setProperty ("count", handler.restarts.load());
    r->setProperty ("valuesChanged", handler.valuesChanged());
    const auto thread = handler.restartThread.load();
    r->setProperty ("onRestoringThread", handler.restarts.load() > 0 && thread == restoring);
    return juce::var (r.get());
}

template <typename Condition>
bool waitFor (Condition&& condition, int limitMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace

int runControllerRestore (const Options& options)
{
    if (options.positional.isEmpty() || ! options.positional[0].endsWith (".vst3"))
        return fail ("usage: controller-restore <module.vst3> [--rng-start=N]");

    juce::String error;
    Module module;
    if (! module.load (options.positional[0], error))
        return fail (error);

    auto a = module.create (error), r = module.create (error), b = module.create (error),
         c = module.create (error), d = module.create (error);
    if (a == nullptr || r == nullptr || b == nullptr || c == nullptr || d == nullptr)
        return fail (error);

    const auto parameters = parametersOf (*a->parts.controller);
    std::mt19937 rng ((unsigned) options.get ("rng-start", "1").getLargeIntValue());
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    // A: every parameter of the plug-in (not the MIDI controllers) set.
    for (const auto& p : parameters)
        if (! p.midiController)
            a->parts.controller->setParamNormalized (p.id, p.bypass ? 1.0 : unit (rng));
    const auto stateA = a->saveState();

    // R: what a host that calls setComponentState reads.
    r->restoreComponent (stateA);
    r->restoreController (stateA);
    const auto reference = r->read (parameters);

    // B: other values first, channel 1's MIDI controllers among them.
    for (const auto& p : parameters)
        if (! p.midiController || p.name.startsWith ("MIDI CC 0|"))
            b->parts.controller->setParamNormalized (p.id, p.bypass ? 0.0 : unit (rng));
    const auto bBefore = b->read (parameters);
    // What B should read after the restore: the reference, and a MIDI
    // controller (no part of the state) what it held.
    auto bExpected = reference;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].midiController)
            bExpected[i] = bBefore[i];
    int changedByRestore = 0;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (std::abs (bExpected[i] - bBefore[i]) > 1.0e-3)
            ++changedByRestore;

    const auto mainThread = std::this_thread::get_id();
    const bool bRestored = b->restoreComponent (stateA);
    const auto bAtOnce = b->read (parameters);
    const auto bRestartsAtOnce = restartsOf (b->handler, mainThread);

    // The host sets every third parameter (and the bypass off) right after
    // the restore, to values that stay what they are through a saved state
    // (steps of 1/11: a whole pitch class, a map point).
    auto bAfter = bExpected;
    std::vector<bool> setAfter (parameters.size(), false);
    for (size_t i = 0, n = 0; i < parameters.size(); ++i)
    {
        const auto& p = parameters[i];
        if (p.midiController || ! (p.bypass || n++ % 3 == 0))
            continue;
        double value = 0.0;
        if (! p.bypass)
            for (int k = 0; k < 12 && (k == 0 || std::abs (value - reference[i]) < 0.1); ++k)
                value = (double) ((i * 5 + 3 + (size_t) k) % 12) / 11.0;
        b->parts.controller->setParamNormalized (p.id, value);
        bAfter[i] = value;
        setAfter[i] = true;
    }

    // C: restored from another thread, read there at once.
    std::vector<double> cAtOnce;
    bool cRestored = false;
    std::thread::id restoring;
    std::thread restorer ([&]
    {
        restoring = std::this_thread::get_id();
        cRestored = c->restoreComponent (stateA);
        cAtOnce = c->read (parameters);
    });
    restorer.join();
    const bool cRestarted = waitFor ([&] { return c->handler.valuesChanged(); }, 20000);
    // A look for anything the module sends or changes late.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const auto bLater = b->read (parameters);
    const auto cLater = c->read (parameters);
    const auto stateB = b->saveState();
    const bool dRestored = d->restoreComponent (stateB);
    const auto dAtOnce = d->read (parameters);

    // D is new: its MIDI controllers hold what R's do.
    auto dExpected = bAfter;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].midiController)
            dExpected[i] = reference[i];

    const std::vector<double> exact (parameters.size(), 1.0e-6);
    std::vector<double> saved (parameters.size(), 1.0e-6);
    for (size_t i = 0; i < parameters.size(); ++i)
        if (setAfter[i])
            saved[i] = 1.0e-3;

    juce::DynamicObject::Ptr result = new juce::DynamicObject();
    int midiControllers = 0;
    for (const auto& p : parameters)
        midiControllers += p.midiController ? 1 : 0;
    result->setProperty ("parameters", (int) parameters.size() - midiControllers);
    result->setProperty ("midiControllers", midiControllers);
    result->setProperty ("setAfterRestore", (int) std::count (setAfter.begin(), setAfter.end(), true));
    result->setProperty ("changedByRestore", changedByRestore);
    result->setProperty ("restored", bRestored && cRestored && dRestored);
    result->setProperty ("atOnce", compare (parameters, bAtOnce, bExpected, exact));
    result->setProperty ("restartsAtOnce", bRestartsAtOnce);
    result->setProperty ("otherThreadAtOnce", compare (parameters, cAtOnce, reference, exact));
    result->setProperty ("otherThreadRestartArrived", cRestarted);
    result->setProperty ("otherThreadRestarts", restartsOf (c->handler, restoring));
    result->setProperty ("otherThreadLater", compare (parameters, cLater, reference, exact));
    result->setProperty ("later", compare (parameters, bLater, bAfter, exact));
    result->setProperty ("processorHoldsLater", compare (parameters, dAtOnce, dExpected, saved));
    result->setProperty ("restarts", restartsOf (b->handler, mainThread));
    result->setProperty ("edits", a->handler.edits.load() + r->handler.edits.load() + b->handler.edits.load()
                                      + c->handler.edits.load() + d->handler.edits.load());
    printJson (juce::var (result.get()));
    return 0;
}
} // namespace host
