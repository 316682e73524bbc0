/*
 * Tests the pointer-tracing code. MouseTrace turns timed points into a total length, a length per
 * direction and speeds. MouseTraceRecorder matches press, drag and release events to one trace per
 * pointer and tells its listeners. GestureRecognizer and PressAccumulator sit on a recorder and
 * turn its traces into gesture kinds, scales, long presses and tap counts. Pointer builds
 * ClickEvents by hand so that times and positions are exact. TenPixelsPerMillimetre installs
 * display metrics under which millimetre results come out as round numbers.
 */
#include "uikit/components/MouseTrace.h"

#include "support/MessageLoop.h"
#include "uikit/components/DisplayUnits.h"

#include <gtest/gtest.h>

using vantrel::ClickEvent;
using vantrel::GestureRecognizer;
using vantrel::MouseTrace;

namespace
{
// 254 dpi at scale 1: one millimetre is ten pixels.
struct TenPixelsPerMillimetre
{
    // Installs a lookup that returns the same 254 dpi, scale 1 metrics for any point; 254 / 25.4
    // gives the ten pixels per millimetre that the expected values are worked out from.
    TenPixelsPerMillimetre()
    {
        vantrel::setDisplayMetricsLookup ([] (juce::Point<int>)
                                          { return std::optional<vantrel::DisplayMetrics> ({ 254.0, 1.0 }); });
    }
    // Installs an empty lookup when the fixture goes out of scope, so these metrics hold only
    // within the scope that made it.
    ~TenPixelsPerMillimetre() { vantrel::setDisplayMetricsLookup ({}); }
};

// Plain event records of one pointer.
struct Pointer
{
    // Builds an event at time t and position at, carrying the component, the input type and the
    // time and position of the last press; this is what ties later drags and releases back to that
    // press.
    ClickEvent make (juce::int64 t, juce::Point<int> at)
    {
        ClickEvent e;
        e.component = component;
        e.inputType = inputType;
        e.eventTime = t;
        e.mouseDownTime = downTime;
        e.mouseDownScreenPosition = downAt;
        e.screenPosition = at;
        return e;
    }
    // Records t and at as the down time and position before building the event, so every later
    // make() refers to this press.
    ClickEvent press (juce::int64 t, juce::Point<int> at)
    {
        downTime = t;
        downAt = at;
        return make (t, at);
    }
    juce::Component* component = nullptr;
    int inputType = 0;
    juce::int64 downTime = 0;
    juce::Point<int> downAt;
};

// Counts long presses, lists the kind after each change and keeps the kind and scale seen when the
// gesture ends; endedKind stays -1 until an end is heard.
struct GestureLog : GestureRecognizer::Listener
{
    void longPress (GestureRecognizer&) override { ++longPresses; }
    void gestureChanged (GestureRecognizer& r) override { kinds.push_back (r.getGestureKind()); }
    void gestureEnded (GestureRecognizer& r) override
    {
        endedKind = r.getGestureKind();
        endedScale = r.getScale();
    }
    int longPresses = 0, endedKind = -1;
    double endedScale = 0.0;
    std::vector<int> kinds;
};
} // namespace

// The cases show the codes: 1 for mostly up (dy negative), 2 for mostly down, 3 for left and 4 for
// right. A tie between |dx| and |dy| gives the horizontal code, and no move at all gives 3.
TEST (MouseTrace, DirectionCodes)
{
    struct Case
    {
        int dx, dy, code;
    };
    const Case cases[] = { { 1, -5, 1 }, { 0, 3, 2 }, { -2, 1, 3 }, { 4, 1, 4 }, { 3, 3, 4 }, { -3, 3, 3 }, { 0, 0, 3 } };
    for (const auto& c : cases)
        EXPECT_EQ (MouseTrace::getDirectionCode (c.dx, c.dy), c.code) << c.dx << ", " << c.dy;
}

TEST (MouseTrace, PointsLengthsAndSpeed)
{
    // With keep false the trace starts with two points and stays at two. With keep true it starts
    // with one and stores the two moves but not the two calls that did not move, hence three.
    for (bool keep : { false, true })
    {
        Pointer p;
        auto trace = MouseTrace::fromPress (p.press (1000, { 0, 0 }), keep);
        EXPECT_EQ (trace.points.size(), keep ? 1u : 2u);
        trace.addPoint (1100, 30, 40);  // 50 px right-ish down: |dx| < |dy| -> down
        trace.addPoint (1200, 30, 40);  // no move: speed kept (dt 0.1 s)
        // 50 px over 0.1 s is 500 px/s; the next call moves nothing over 0.1 s and leaves that
        // speed as it was.
        EXPECT_DOUBLE_EQ (trace.speed, 500.0);
        trace.addPoint (1500, 30, 40);  // no move for 0.3 s: speed 0
        EXPECT_DOUBLE_EQ (trace.speed, 0.0);
        trace.addPoint (1600, 0, 40);   // 30 px left
        EXPECT_EQ (trace.points.size(), keep ? 3u : 2u);
        // 50 px down plus 30 px left gives 80. direction follows the latest move (3), while
        // getAxis gives 2 with 50 px down against 30 px left.
        EXPECT_DOUBLE_EQ (trace.length, 80.0);
        EXPECT_DOUBLE_EQ (trace.lengthByDirection[2], 50.0);
        EXPECT_DOUBLE_EQ (trace.lengthByDirection[3], 30.0);
        EXPECT_EQ (trace.direction, 3);
        EXPECT_EQ (trace.getAxis(), 2);
        EXPECT_EQ (trace.lastPoint(), juce::Point<int> (0, 40));
    }

    // At ten pixels per millimetre the 100 px move is 10 mm, and over 0.5 s both the current and
    // the average speed are 20 mm/s.
    TenPixelsPerMillimetre display;
    Pointer p;
    auto trace = MouseTrace::fromPress (p.press (0, { 0, 0 }), false);
    trace.addPoint (500, 100, 0);
    EXPECT_DOUBLE_EQ (trace.getTotalLength(), 10.0);
    EXPECT_DOUBLE_EQ (trace.getCurrentSpeed(), 20.0);
    EXPECT_DOUBLE_EQ (trace.getAverageSpeed(), 20.0);
}

TEST (MouseTrace, CombinedTraceIsTheRunningMean)
{
    // Presses at (100,100) and (300,100) give a mean of (200,100). a's drag to (100,200) moves the
    // mean to (200,150), and b's drag to (300,300) moves it to (200,250). The combined trace
    // therefore goes 50 px then 100 px down, 150 in all, over times 0 to 120.
    Pointer a, b;
    vantrel::MouseTraceRecorder recorder;
    recorder.press (a.press (0, { 100, 100 }));
    recorder.press (b.press (10, { 300, 100 }));
    recorder.drag (a.make (100, { 100, 200 }));
    recorder.drag (b.make (120, { 300, 300 }));
    const auto both = recorder.getCombinedTrace();
    EXPECT_EQ (both.firstPoint(), juce::Point<int> (200, 100));
    EXPECT_EQ (both.lastPoint(), juce::Point<int> (200, 250));
    EXPECT_EQ (both.points.front().time, 0);
    EXPECT_EQ (both.points.back().time, 120);
    EXPECT_DOUBLE_EQ (both.length, 150.0);
    EXPECT_EQ (MouseTrace::indexOfLargest (both.lengthByDirection), 2) << "both went down";
    EXPECT_FALSE (both.finished);

    // Opposite directions: no common direction.
    vantrel::MouseTraceRecorder apart;
    // a moves 50 px left and b 50 px right, so their mean stays at (150,100). No direction gets
    // any length, and indexOfLargest answers 0.
    apart.press (a.press (0, { 100, 100 }));
    apart.press (b.press (0, { 200, 100 }));
    apart.drag (a.make (100, { 50, 100 }));
    apart.drag (b.make (100, { 250, 100 }));
    EXPECT_EQ (MouseTrace::indexOfLargest (apart.getCombinedTrace().lengthByDirection), 0);
}

TEST (MouseTrace, RecorderMatchesEventsToTraces)
{
    struct Log : vantrel::MouseTraceRecorder::Listener
    {
        void traceStarted (MouseTrace&) override { text += "s"; }
        void traceMoved (MouseTrace&) override { text += "m"; }
        void traceEnded (MouseTrace&) override { text += "e"; }
        void allTracesEnded (vantrel::MouseTraceRecorder& r) override { text += "A" + juce::String (r.getNumTraces()); }
        juce::String text;
    } log;
    vantrel::MouseTraceRecorder recorder;
    recorder.addListener (&log);
    // Both pointers press at (10,10) but differ in input type and down time, so each gets its own
    // trace and the log starts with two "s".
    Pointer mouse, finger;
    finger.inputType = 1;
    recorder.press (mouse.press (0, { 10, 10 }));
    recorder.press (finger.press (5, { 10, 10 }));
    auto stray = mouse.make (20, { 50, 50 });
    stray.mouseDownScreenPosition = { 13, 10 }; // 3 pixels off: no trace
    // The stray drag names a down position that matches no press, so no trace moves; only the next
    // drag adds "m".
    recorder.drag (stray);
    recorder.drag (mouse.make (30, { 40, 10 }));
    recorder.release (mouse.make (40, { 40, 10 }));
    // After the mouse is released the finger's trace is still open. Its release adds the second
    // "e" and then "A2", with both traces still counted; afterwards the recorder holds none.
    EXPECT_EQ (recorder.getNumUnfinishedTraces(), 1);
    recorder.release (finger.make (50, { 10, 10 }));
    EXPECT_EQ (log.text, "ssmeeA2");
    EXPECT_EQ (recorder.getNumTraces(), 0);
}

TEST (GestureRecognizer, SwipeScoreFollowsSpeedAndDirection)
{
    TenPixelsPerMillimetre display;
    GestureRecognizer recognizer;
    recognizer.settings.swipeDistance = 20.0;
    recognizer.settings.swipeSpeed = 100.0;

    // Each trace is pressed at time 0 at (500,500) and moved once after ms milliseconds, so ms is
    // the duration; at ten pixels per millimetre, 400 px is 40 mm.
    auto moved = [] (int dx, int dy, juce::int64 ms)
    {
        Pointer p;
        auto t = MouseTrace::fromPress (p.press (0, { 500, 500 }), false);
        t.addPoint (ms, 500 + dx, 500 + dy);
        return t;
    };
    // 40 mm in 400 ms = 100 mm/s to the right: f = 1, g = 1.
    EXPECT_TRUE (recognizer.isSwipe (moved (400, 0, 400)));
    // 40 mm right at 60 mm/s: g = 0.2 -> 0.1 + 0.3 = 0.4.
    EXPECT_FALSE (recognizer.isSwipe (moved (400, 0, 667)));
    // The same 60 mm/s upwards needs only half the speed: g = 1.
    EXPECT_TRUE (recognizer.isSwipe (moved (0, -400, 667)));
    // Too short: 12 mm gives f = 0.2, g = 1 -> 0.1 + 0.3 = 0.4.
    EXPECT_FALSE (recognizer.isSwipe (moved (120, 0, 50)));
}

TEST (GestureRecognizer, DragSwipeAndPinch)
{
    TenPixelsPerMillimetre display;
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::Point<int>, juce::Point<int>>> moves; // per pointer: from, to
        juce::int64 duration;
        int kind;
        double minScale, maxScale;
    };
    // The slow drag covers 30 mm in 3 s, or 10 mm/s; the fast swipe covers 50 mm in 0.2 s, or 250
    // mm/s. Pinch out takes the pointers from 100 px to 500 px apart, a ratio of 5; pinch in takes
    // them from 500 px to 140 px, a ratio of 0.28. The scale bounds sit around these ratios.
    const Case cases[] = {
        { "slow drag", { { { 100, 100 }, { 400, 100 } } }, 3000, GestureRecognizer::drag, 1.0, 1.0 },
        { "fast swipe", { { { 100, 100 }, { 600, 100 } } }, 200, GestureRecognizer::swipe, 1.0, 1.0 },
        { "pinch out", { { { 400, 400 }, { 200, 400 } }, { { 500, 400 }, { 700, 400 } } }, 500, GestureRecognizer::pinch, 4.0, 6.0 },
        { "pinch in", { { { 200, 400 }, { 380, 400 } }, { { 700, 400 }, { 520, 400 } } }, 500, GestureRecognizer::pinch, 0.2, 0.35 },
    };
    for (const auto& c : cases)
    {
        GestureRecognizer recognizer;
        GestureLog log;
        recognizer.addListener (&log);
        auto& recorder = recognizer.getRecorder();
        std::vector<Pointer> pointers (c.moves.size());
        for (size_t i = 0; i < c.moves.size(); ++i)
            recorder.press (pointers[i].press (1000, c.moves[i].first));
        EXPECT_EQ (recognizer.getGestureKind(), GestureRecognizer::pressed);
        // Each pointer moves in ten equal steps, step/10 of the way at step/10 of the duration,
        // interleaved so the recognizer sees all pointers move together.
        for (int step = 1; step <= 10; ++step)
            for (size_t i = 0; i < c.moves.size(); ++i)
            {
                const auto from = c.moves[i].first, to = c.moves[i].second;
                recorder.drag (pointers[i].make (1000 + c.duration * step / 10, from + (to - from) * step / 10));
            }
        EXPECT_EQ (recognizer.getGestureKind(), c.kind) << c.name;
        EXPECT_GE (recognizer.getScale(), c.minScale) << c.name;
        EXPECT_LE (recognizer.getScale(), c.maxScale) << c.name;
        EXPECT_EQ (recognizer.getMaxPointerCount(), (int) c.moves.size());
        // Releasing ends the gesture with its kind; the recognizer then goes back to kind 0 and
        // scale 1.
        for (size_t i = 0; i < c.moves.size(); ++i)
            recorder.release (pointers[i].make (1000 + c.duration, c.moves[i].second));
        EXPECT_EQ (log.endedKind, c.kind) << c.name;
        EXPECT_EQ (recognizer.getGestureKind(), 0) << "reset after the gesture";
        EXPECT_EQ (recognizer.getScale(), 1.0);
    }
}

TEST (GestureRecognizer, HoldingStillGivesALongPress)
{
    TenPixelsPerMillimetre display;
    GestureRecognizer recognizer;
    recognizer.settings.longPressDelay = { 30, 5000, 5000 };
    GestureLog log;
    recognizer.addListener (&log);
    Pointer p;
    recognizer.getRecorder().press (p.press (0, { 100, 100 }));
    recognizer.getRecorder().drag (p.make (10, { 101, 100 })); // 0.1 mm: still pressed
    EXPECT_EQ (recognizer.getGestureKind(), GestureRecognizer::pressed);
    // The long press arrives only while the message loop runs, so pumpUntil drives the loop until
    // the listener has counted one.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return log.longPresses == 1; }));
    EXPECT_TRUE (recognizer.isLongPressed());
    // No second one while the pointer stays down: the loop runs for twice the
    // delay (a check that something does not happen has to end some time; a
    // slow machine only makes a second one less likely, never a failure).
    testsupport::settleMessageThread();
    testsupport::pumpMessages (2 * 30);
    EXPECT_EQ (log.longPresses, 1);
    // After the release the gesture ends as a plain press, and the long-press flag is cleared.
    recognizer.getRecorder().release (p.make (900, { 101, 100 }));
    EXPECT_EQ (log.endedKind, GestureRecognizer::pressed);
    EXPECT_FALSE (recognizer.isLongPressed());
}

TEST (PressAccumulator, GroupsTapsAndMoves)
{
    TenPixelsPerMillimetre display;
    struct L : vantrel::PressAccumulator::Listener
    {
        void pressesAccumulated (vantrel::PressAccumulator&, int count, const MouseTrace&) override { taps = count; }
        void accumulationReset (vantrel::PressAccumulator&, const vantrel::PressAccumulator::Group& p,
                                const vantrel::PressAccumulator::Group& m) override
        {
            resetTaps = p.count;
            resetMoves = m.count;
        }
        int taps = 0, resetTaps = 0, resetMoves = 0;
    } l;
    vantrel::PressAccumulator accumulator (60000);
    accumulator.addListener (&l);
    auto& recorder = accumulator.getRecorder();
    Pointer p;
    // Two taps at (50,50) count as presses; the third press, released 200 px (20 mm) away, counts
    // as a move.
    for (int i = 0; i < 2; ++i)
    {
        recorder.press (p.press (i * 100, { 50, 50 }));
        recorder.release (p.make (i * 100 + 50, { 50, 50 }));
    }
    recorder.press (p.press (300, { 50, 50 }));
    recorder.release (p.make (350, { 250, 50 }));
    EXPECT_EQ (accumulator.getPresses().count, 2);
    EXPECT_EQ (accumulator.getMoves().count, 1);
    // fireTimerNow makes the accumulator report at once, so the test need not wait. The listener
    // hears the two taps and the reset with both groups, and the press count is then cleared.
    accumulator.fireTimerNow();
    EXPECT_EQ (l.taps, 2);
    EXPECT_EQ (l.resetTaps, 2);
    EXPECT_EQ (l.resetMoves, 1);
    EXPECT_EQ (accumulator.getPresses().count, 0);
}
