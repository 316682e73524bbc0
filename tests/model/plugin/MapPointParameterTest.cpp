/*
 * Tests for MapPointParameter, a host parameter tied to one index of a MappingManager's
 * DegreeMapping, whose target is shown to the host as target / 11. They check the starting target
 * read from the manager, how host values and typed texts become targets, and the names and texts
 * the host sees. They also check that edits reach the host as a begin/value/end gesture, that AAX
 * ignores its first ten settings, and that a target set from the audio thread is told later on the
 * message thread, with only the newest target told and none told once a newer one has come.
 */
#include "model/plugin/MapPointParameter.h"

#include "support/MessageLoop.h"
#include "tools/melvane-host/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using vantrel::melvane::DegreeMapping;
using vantrel::melvane::MappingManager;
using vantrel::melvane::MapPointParameter;

namespace
{
// Records what the parameter reports to the host, in order.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    // The value is kept as std::to_string text, so the expected lists below must format their
    // floats the same way.
    void parameterValueChanged (int, float v) override { events.push_back ("value " + std::to_string (v)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    std::vector<std::string> events;
};

// VST3 is the default, so only the AAX tests pass a wrapper type; that type decides whether early
// settings are ignored.
std::unique_ptr<MapPointParameter> makeParameter (MappingManager& manager, int index,
                                                  juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3)
{
    return std::make_unique<MapPointParameter> (manager, index, type);
}
} // namespace

TEST (MapPointParameter, StartsFromTheManagersMapping)
{
    MappingManager manager;
    DegreeMapping m;
    m.setTarget (4, 9);
    manager.setMapping (m);

    EXPECT_EQ (makeParameter (manager, 4)->getTarget(), 9);
    // Index 5 was never mapped, so its target is itself; index 12 lies outside and reads as target
    // -1 and value 0.
    EXPECT_EQ (makeParameter (manager, 5)->getTarget(), 5);

    auto outside = makeParameter (manager, 12);
    EXPECT_EQ (outside->getTarget(), -1);
    EXPECT_EQ (outside->getValue(), 0.0f);
}

TEST (MapPointParameter, HostValuesBecomeTargetsRoundedHalfAwayFromZero)
{
    // The value is scaled by 11 and rounded: 0.5 gives 5.5, so 6; 0.04 gives 0.44, so 0; 0.05
    // gives 0.55, so 1. Values past either end, infinity included, clamp to 0 or 11.
    const struct { float value; int target; } cases[] = {
        { 0.5f, 6 }, { 0.04f, 0 }, { 0.05f, 1 }, { 1.0f, 11 }, { 1.5f, 11 }, { -0.2f, 0 },
        { std::numeric_limits<float>::infinity(), 11 },
    };
    MappingManager manager;
    auto p = makeParameter (manager, 2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        p->setValue (c.value);
        EXPECT_EQ (p->getTarget(), c.target);
        // The value read back is the rounded target / 11, not the value the host sent.
        EXPECT_FLOAT_EQ (p->getValue(), (float) c.target / 11.0f);
    }

    p->setValue (3.0f / 11.0f);
    // A NaN leaves the earlier target (3) in place.
    p->setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (p->getTarget(), 3);
}

TEST (MapPointParameter, HostFacingTexts)
{
    MappingManager manager;
    auto p11 = makeParameter (manager, 11);
    // The name is cut to the length the host allows, and a length of 0 gives an empty name.
    EXPECT_EQ (p11->getName (6), "MapPoi");
    EXPECT_EQ (p11->getName (100), "MapPoint11");
    EXPECT_EQ (p11->getName (0), "");
    EXPECT_EQ (p11->getLabel(), "");
    EXPECT_FLOAT_EQ (makeParameter (manager, 3)->getDefaultValue(), 3.0f / 11.0f);

    // Texts round and clamp as setValue does: 0.5 shows as "6", and 2.0 shows as "11".
    EXPECT_EQ (p11->getText (0.5f, 1), "6");
    EXPECT_EQ (p11->getText (2.0f, 10), "11");
    // A number is divided by 11 without rounding (5.5 gives 0.5) and clamped. Refused texts give
    // 1.0, which for index 11 is also its current and default value.
    const struct { const char* text; float value; } texts[] = {
        { "11", 1.0f }, { "22", 1.0f }, { "5.5", 0.5f }, { "-3", 0.0f }, { "abc", 1.0f }, { "4", 4.0f / 11.0f },
        { "4 st", 1.0f }, { "7 abc", 1.0f }, { "2E", 1.0f }, // a map point has no unit: refused
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE (t.text);
        EXPECT_FLOAT_EQ (p11->getValueForText (t.text), t.value);
    }
}

TEST (MapPointParameter, NotifyingTheHostWrapsTheValueInAGestureOnlyOnChange)
{
    MappingManager manager;
    auto p = makeParameter (manager, 7);
    HostLog host;
    p->addListener (&host);

    // Index 7 already targets 7, so nothing is sent.
    p->setTargetNotifyingHost (7);
    EXPECT_TRUE (host.events.empty());

    p->setTargetNotifyingHost (11);
    EXPECT_EQ (p->getTarget(), 11);
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value " + std::to_string (1.0f), "end" }));

    host.events.clear();
    p->setValue (0.0f); // a host setting notifies nobody
    EXPECT_TRUE (host.events.empty());
    p->removeListener (&host);
}

TEST (MapPointParameter, UnderAaxTheFirstTenSettingsAreIgnored)
{
    MappingManager manager;
    auto p = makeParameter (manager, 5, juce::AudioProcessor::wrapperType_AAX);
    HostLog host;
    p->addListener (&host);

    // Each of these nine settings is ignored. The notifying call below counts as the tenth, which
    // makes the next setValue the eleventh.
    for (int call = 1; call <= 9; ++call)
        p->setValue (1.0f);
    EXPECT_EQ (p->getTarget(), 5);

    // Still notifies the host while ignoring.
    p->setTargetNotifyingHost (2);
    EXPECT_EQ (p->getTarget(), 5);
    // The three events are begin, value and end.
    EXPECT_EQ (host.events.size(), 3u);

    p->setValue (0.0f); // eleventh setting applies
    EXPECT_EQ (p->getTarget(), 0);
    p->setValue (1.0f);
    EXPECT_EQ (p->getTarget(), 11);
    p->removeListener (&host);

    auto vst = makeParameter (manager, 5, juce::AudioProcessor::wrapperType_VST3);
    vst->setValue (0.0f);
    EXPECT_EQ (vst->getTarget(), 0);
}

TEST (MapPointParameter, FromTheAudioThreadTheTargetIsSetAtOnceAndTheHostToldLaterWithTheNewest)
{
    // Under AAX too: the host still hears of the target, which stays put.
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_AAX })
    {
        const bool aax = type == juce::AudioProcessor::wrapperType_AAX;
        SCOPED_TRACE (aax ? "AAX" : "VST3");
        MappingManager manager;
        auto p = makeParameter (manager, 4, type);
        HostLog host;
        p->addListener (&host);

        realtimeprobe::Counts counts;
        // While the probe is armed it counts allocations and locks on this thread, and both must
        // stay zero.
        std::thread audio ([&] {
            realtimeprobe::arm();
            p->setTargetNotifyingHostFromAudioThread (4);   // unchanged: nothing to tell
            p->setTargetNotifyingHostFromAudioThread (9);
            p->setTargetNotifyingHostFromAudioThread (2);
            counts = realtimeprobe::disarm();
        });
        audio.join();
        // VST3 keeps the newest target, 2. Under AAX the target stays 4, yet the host still hears
        // 2 / 11 below.
        EXPECT_EQ (p->getTarget(), aax ? 4 : 2);
        EXPECT_TRUE (host.events.empty());
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.locks, 0);

        // The host is told on the message thread and only after that thread is pumped. Settling
        // afterwards lets any further queued notification run, so hearing only 2 shows that 9 was
        // never told.
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! host.events.empty(); }));
        testsupport::settleMessageThread();
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value " + std::to_string (2.0f / 11.0f), "end" }));
        p->removeListener (&host);
    }
}

TEST (MapPointParameter, ANewerTargetSupersedesAHostNotificationStillPending)
{
    // The MIDI step set 9; before the message thread told the host, a newer
    // target came. Hearing 9 after it would make the host record 9 and send
    // it back, undoing the newer target.
    struct Case
    {
        const char* name;
        std::function<void (MapPointParameter&)> supersede;
        int target;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases {
        // The host reads a restored target back: it hears nothing.
        { "restore", [] (MapPointParameter& p) { p.restoreTarget (2); }, 2, {} },
        // An edit is told at once, and only it.
        { "edit", [] (MapPointParameter& p) { p.setTargetNotifyingHost (3); }, 3,
          { "begin", "value " + std::to_string (3.0f / 11.0f), "end" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MappingManager manager;
        auto p = makeParameter (manager, 4);
        HostLog host;
        p->addListener (&host);

        // This queues a notification for 9 without running it, and the next line supersedes it
        // before the message thread runs.
        p->setTargetNotifyingHostFromAudioThread (9);
        c.supersede (*p);
        // The queued notification runs here and must tell the host nothing about 9.
        testsupport::settleMessageThread();
        EXPECT_EQ (p->getTarget(), c.target);
        EXPECT_EQ (host.events, c.heard);

        // A change from the audio thread afterwards is told as before.
        host.events.clear();
        // After a notification is dropped, later audio-thread changes are still queued and told.
        p->setTargetNotifyingHostFromAudioThread (5);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return host.events.size() >= 3; }));
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value " + std::to_string (5.0f / 11.0f), "end" }));
        p->removeListener (&host);
    }
}
