/*
 * Tests ConsecutiveClickAggregator, which holds presses and releases back as pending sequences.
 * Presses from the same kind of pointer that come close in time and place are joined into one
 * multi-click sequence. Listeners get a start notice at once, and the down, drag and up events
 * later, carrying the final click count. The fixture fakes a display with ten pixels per
 * millimetre, builds plain ClickEvent records through Pointer, and ends the waiting interval with
 * expirePendingTimers; the last test uses the real timer and framework events.
 */
#include "uikit/components/ConsecutiveClickAggregator.h"

#include "uikit/components/DisplayUnits.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using vantrel::ClickEvent;
using vantrel::ConsecutiveClickAggregator;

namespace
{
// 254 dpi at scale 1: one millimetre is ten pixels.
struct TenPixelsPerMillimetre
{
    // The same metrics are returned for every point, so millimetre limits turn into fixed pixel
    // counts; the destructor installs an empty lookup so later tests do not see this one.
    TenPixelsPerMillimetre()
    {
        vantrel::setDisplayMetricsLookup ([] (juce::Point<int>)
                                          { return std::optional<vantrel::DisplayMetrics> ({ 254.0, 1.0 }); });
    }
    ~TenPixelsPerMillimetre() { vantrel::setDisplayMetricsLookup ({}); }
};

struct Recorder : ConsecutiveClickAggregator::Listener
{
    void sequenceStarted (const ClickEvent& e) override { log.add ("start " + describe (e)); }
    void mouseDownResolved (const ClickEvent& e) override { log.add ("down " + describe (e)); }
    void mouseDragResolved (const ClickEvent& e) override { log.add ("drag " + describe (e)); }
    void mouseUpResolved (const ClickEvent& e) override { log.add ("up " + describe (e)); }
    // Written as click count, press position and current position, so one string shows both where
    // the sequence began and where this event happened.
    static juce::String describe (const ClickEvent& e)
    {
        return juce::String (e.clickCount) + " " + e.mouseDownScreenPosition.toString() + " " + e.screenPosition.toString();
    }
    juce::StringArray log;
};

// Plain event records of one pointer.
struct Pointer
{
    // The press time and place are stored so that later drag and release records carry them, and
    // count as dragged only when they are away from the press.
    ClickEvent press (juce::int64 t, juce::Point<int> at)
    {
        downTime = t;
        downAt = at;
        return make (t, at, false);
    }
    ClickEvent drag (juce::int64 t, juce::Point<int> at) { return make (t, at, at != downAt); }
    ClickEvent release (juce::int64 t, juce::Point<int> at) { return make (t, at, at != downAt); }
    ClickEvent make (juce::int64 t, juce::Point<int> at, bool dragged)
    {
        ClickEvent e;
        e.component = component;
        e.inputType = inputType;
        e.eventTime = t;
        e.mouseDownTime = downTime;
        e.mouseDownScreenPosition = downAt;
        e.screenPosition = at;
        e.wasDragged = dragged;
        return e;
    }
    juce::Component* component = nullptr;
    int inputType = 0;
    juce::int64 downTime = 0;
    juce::Point<int> downAt;
};

struct Fixture : ::testing::Test
{
    Fixture()
    {
        aggregator.addListener (&recorder);
        mouse.component = &component;
    }
    void click (juce::int64 t, juce::Point<int> at, Pointer& p)
    {
        aggregator.mouseDown (p.press (t, at));
        aggregator.mouseUp (p.release (t + 10, at));
    }
    TenPixelsPerMillimetre display;
    juce::Component component;
    ConsecutiveClickAggregator aggregator { 60000, 3, 1.0 }; // a limit of 10 pixels
    Recorder recorder;
    Pointer mouse;
};
} // namespace

using ClickAggregation = Fixture;

TEST_F (ClickAggregation, NearPressesJoinOneSequenceFarOnesDoNot)
{
    // A limit of 1.0 millimetre at ten pixels per millimetre gives 10 pixels.
    EXPECT_EQ (aggregator.getDistanceLimit ({}), 10);
    click (0, { 100, 100 }, mouse);
    // The second press is 5 pixels from the first, inside the 10 pixel limit, so it joins as click
    // 2; until the interval is forced to end, only the first press's start notice has gone out.
    click (50, { 105, 100 }, mouse);
    EXPECT_EQ (recorder.log, juce::StringArray ("start 1 100, 100 100, 100")) << "nothing final before the interval";
    aggregator.expirePendingTimers();
    // The resolved down keeps the first press position as both its points, while the up reports
    // the second click's release point as its current position.
    EXPECT_EQ (recorder.log, juce::StringArray ({ "start 1 100, 100 100, 100", "down 2 100, 100 100, 100",
                                                  "up 2 100, 100 105, 100" }));
    EXPECT_EQ (aggregator.getNumPendingSequences(), 0);

    recorder.log.clear();
    click (1000, { 100, 100 }, mouse);
    // At 12 pixels away the press is beyond the 10 pixel limit, so a second sequence starts; each
    // sequence resolves alone with count 1, in the order the sequences began.
    click (1050, { 112, 100 }, mouse);
    aggregator.expirePendingTimers();
    EXPECT_EQ (recorder.log, juce::StringArray ({ "start 1 100, 100 100, 100", "start 1 112, 100 112, 100",
                                                  "down 1 100, 100 100, 100", "up 1 100, 100 100, 100",
                                                  "down 1 112, 100 112, 100", "up 1 112, 100 112, 100" }));
}

TEST_F (ClickAggregation, TouchNeverJoinsAMouseSequence)
{
    Pointer finger;
    finger.component = &component;
    finger.inputType = 1;
    click (0, { 100, 100 }, mouse);
    // The finger has inputType 1 and the mouse 0; although the presses share place and nearly the
    // time, they stay two pending sequences and no event reports a count of 2.
    click (20, { 100, 100 }, finger);
    EXPECT_EQ (aggregator.getNumPendingSequences(), 2);
    aggregator.expirePendingTimers();
    EXPECT_EQ (recorder.log.joinIntoString ("|").contains ("2 "), false);
}

TEST_F (ClickAggregation, ReachingMaxClicksResolvesAtTheRelease)
{
    // With the maximum lowered to 2, the second click completes the sequence, so down and up go
    // out at its release without waiting for the interval.
    aggregator.setMaxClicks (2);
    click (0, { 10, 10 }, mouse);
    click (40, { 10, 10 }, mouse);
    EXPECT_EQ (recorder.log, juce::StringArray ({ "start 1 10, 10 10, 10", "down 2 10, 10 10, 10", "up 2 10, 10 10, 10" }));
    EXPECT_EQ (aggregator.getNumPendingSequences(), 0);
}

TEST_F (ClickAggregation, DragResolvesThePressAtOnce)
{
    click (0, { 10, 10 }, mouse);
    aggregator.mouseDown (mouse.press (30, { 10, 10 }));
    // A drag at the press position has wasDragged false and is held back; the move to 30,15
    // resolves the pending down at once and forwards the drag with count 2.
    aggregator.mouseDrag (mouse.drag (40, { 10, 10 }));
    EXPECT_EQ (recorder.log.size(), 1) << "a drag that has not moved sends nothing";
    aggregator.mouseDrag (mouse.drag (50, { 30, 15 }));
    EXPECT_EQ (recorder.log, juce::StringArray ({ "start 1 10, 10 10, 10", "down 2 10, 10 10, 10",
                                                  "drag 2 10, 10 30, 15" }));
    aggregator.mouseUp (mouse.release (60, { 30, 15 }));
    EXPECT_EQ (recorder.log[3], "up 2 10, 10 30, 15") << "the timer was stopped: the release finishes at once";
    EXPECT_EQ (aggregator.getNumPendingSequences(), 0);
}

TEST_F (ClickAggregation, HeldButtonAndUnknownRelease)
{
    // Released after the interval: the press is reported first, the release when it comes.
    aggregator.mouseDown (mouse.press (0, { 10, 10 }));
    // With no release yet, ending the interval reports start and down, and leaves the sequence
    // waiting for its release.
    aggregator.expirePendingTimers();
    EXPECT_EQ (recorder.log.size(), 2);
    aggregator.mouseUp (mouse.release (5000, { 10, 10 }));
    EXPECT_EQ (recorder.log[2], "up 1 10, 10 10, 10");
    EXPECT_EQ (aggregator.getNumPendingSequences(), 0);

    // A release whose press was never seen is passed on raw.
    recorder.log.clear();
    Pointer stranger;
    stranger.component = &component;
    stranger.press (0, { 300, 300 });
    // stranger.press only fills the record's press fields; the aggregator never received that
    // press, so the release is forwarded with count 1.
    aggregator.mouseUp (stranger.release (10, { 301, 300 }));
    EXPECT_EQ (recorder.log, juce::StringArray ("up 1 300, 300 301, 300"));
}

TEST_F (ClickAggregation, DeletedComponentMidPressEndsCleanly)
{
    auto doomed = std::make_unique<juce::Component>();
    Pointer p;
    p.component = doomed.get();
    aggregator.mouseDown (p.press (0, { 10, 10 }));
    // The component of the pending press is deleted before the interval ends, so the next press
    // cannot join that sequence.
    doomed.reset();
    aggregator.mouseDown (mouse.press (20, { 10, 10 }));
    EXPECT_EQ (aggregator.getNumPendingSequences(), 2) << "the dead sequence is not joined";
    aggregator.expirePendingTimers();
    EXPECT_EQ (aggregator.getNumPendingSequences(), 1) << "no sequence waits for a release that never comes";
    aggregator.mouseUp (mouse.release (30, { 10, 10 }));
    EXPECT_EQ (aggregator.getNumPendingSequences(), 0);
    EXPECT_TRUE (recorder.log.contains ("down 1 10, 10 10, 10"));
}

TEST (ClickAggregator, RealTimerAndFrameworkEventsCarryTheClickCount)
{
    juce::Component c;
    c.setBounds (0, 0, 100, 100);
    // The short interval runs out on the real timer, so pumpUntil runs the message loop until the
    // down is resolved.
    ConsecutiveClickAggregator aggregator (20, 3, 4.0);
    struct L : ConsecutiveClickAggregator::Listener
    {
        // e.event holds the framework event when one was given; its click count must be the
        // aggregated 2, not the 1 the event was built with.
        void mouseDownResolved (const ClickEvent& e) override { clicks = e.event != nullptr ? e.event->getNumberOfClicks() : -1; }
        int clicks = 0;
    } listener;
    aggregator.addListener (&listener);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, &c, &c, now, { 5.0f, 5.0f }, now, 1, false);
    aggregator.mouseDown (e);
    aggregator.mouseUp (e);
    aggregator.mouseDown (e);
    aggregator.mouseUp (e);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return listener.clicks != 0; }));
    EXPECT_EQ (listener.clicks, 2);
}
