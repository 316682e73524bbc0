/*
 * Turns press, drag and release events into one MouseTrace per pointer and classifies them.
 * MouseTraceRecorder matches each event to an unfinished trace by press time, press position and
 * input type, tells its listeners, and clears its traces once all have ended. GestureRecognizer
 * and PressAccumulator each own a recorder and listen to it. GestureRecognizer reclassifies on
 * every move, end and extra pointer, and picks the kind that has held longest. PressAccumulator
 * sorts ended traces into taps and moves, and reports a burst of taps when its timer fires.
 */
#include "uikit/components/MouseTrace.h"

#include "uikit/components/DisplayUnits.h"

#include <algorithm>
#include <cmath>

namespace vantrel
{
namespace
{
double distance (juce::Point<int> a, juce::Point<int> b) { return a.toDouble().getDistanceFrom (b.toDouble()); }
} // namespace

MouseTrace MouseTrace::fromPress (const ClickEvent& press, bool keepAll)
{
    MouseTrace t;
    t.inputType = press.inputType;
    t.clickCount = press.clickCount;
    t.modifiers = press.modifiers;
    t.component = press.component;
    t.keepAllPoints = keepAll;
    // Without keepAll the trace holds exactly two points: the press, which never changes, and a
    // last point that addPoint overwrites. With keepAll, each move is appended instead.
    const TracePoint first { press.eventTime, press.mouseDownScreenPosition.x, press.mouseDownScreenPosition.y };
    t.points.push_back (first);
    if (! keepAll)
        t.points.push_back (first);
    return t;
}

// Ties go horizontal and zero goes left or up. For example, dx 3, dy -5 gives up, and dx 4, dy 4
// gives right.
int MouseTrace::getDirectionCode (int dx, int dy)
{
    if (std::abs (dx) < std::abs (dy))
        return dy <= 0 ? up : down;
    return dx <= 0 ? left : right;
}

// max_element returns the first of equal values, so an all-zero array gives 0 (none).
int MouseTrace::indexOfLargest (const std::array<double, 5>& values)
{
    return (int) (std::max_element (values.begin(), values.end()) - values.begin());
}

void MouseTrace::addPoint (juce::int64 time, int x, int y)
{
    if (points.empty())
    {
        points.push_back ({ time, x, y });
        return;
    }
    // Length and speed are kept in pixels and pixels per second. They are converted to millimetres
    // only when read.
    const auto last = points.back();
    const double d = distance ({ last.x, last.y }, { x, y });
    length += d;
    const double dt = (double) (time - last.time) * 0.001;
    // Only a real move updates direction, speed and the stored points. With no move, the last
    // point keeps its old time, so dt grows. Still at 1250 ms after a point kept at 1000 ms gives
    // dt 0.25, and the speed drops to 0.
    if (d > 0.0)
    {
        const int c = getDirectionCode (x - last.x, y - last.y);
        lengthByDirection[(size_t) c] += d;
        direction = c;
        if (dt > 0.0)
            speed = d / dt;
        if (keepAllPoints)
            points.push_back ({ time, x, y });
        else
            points.back() = { time, x, y };
    }
    else if (dt > 0.2)
    {
        speed = 0.0;
    }
}

void MouseTrace::merge (const MouseTrace& other, int i)
{
    if (i <= 0)
    {
        *this = other;
        return;
    }

    // This is a running mean: (m + x / i) * i / (i + 1) equals (i * m + x) / (i + 1). For i = 1, w
    // is 1 and k is 0.5, which halves the sum. For i = 2, it gives (2m + x) / 3. The int casts
    // truncate.
    const double w = 1.0 / i, k = (double) i / (double) (i + 1);
    clickCount = std::max (clickCount, other.clickCount);
    modifiers |= other.modifiers;
    finished = finished && other.finished;

    const TracePoint otherFirst = other.points.empty() ? TracePoint {} : other.points.front();
    const TracePoint otherLast = other.points.empty() ? TracePoint {} : other.points.back();
    TracePoint first, last;
    // First and last times take the span of both traces and are not averaged. Only the coordinates
    // are averaged.
    if (points.empty())
        first = { otherFirst.time, 0, 0 }, last = { 0, 0, 0 };
    else
        first = points.front(), last = points.back();

    first.x += (int) (otherFirst.x * w);
    first.y += (int) (otherFirst.y * w);
    first.time = std::min (first.time, otherFirst.time);
    last.x += (int) (otherLast.x * w);
    last.y += (int) (otherLast.y * w);
    last.time = std::max (last.time, otherLast.time);

    length += other.length * w;
    speed += other.speed * w;
    // If this trace's dominant direction differs from the other's, the mean is set to none. After
    // that, largestBefore is 0, so any later trace that has a direction disagrees again and the
    // result stays none.
    const int largestBefore = indexOfLargest (lengthByDirection);
    for (size_t j = 0; j < lengthByDirection.size(); ++j)
        lengthByDirection[j] = (lengthByDirection[j] + other.lengthByDirection[j] * w) * k;
    direction = indexOfLargest (lengthByDirection);
    if (largestBefore != indexOfLargest (other.lengthByDirection))
    {
        // The pointers disagree on their dominant direction: no direction.
        lengthByDirection = { 1.0, 0.0, 0.0, 0.0, 0.0 };
        direction = none;
    }

    length *= k;
    speed *= k;
    first.x = (int) (first.x * k);
    first.y = (int) (first.y * k);
    last.x = (int) (last.x * k);
    last.y = (int) (last.y * k);
    // The merged trace always ends with just two points, whatever keepAllPoints says.
    points = { first, last };
}

int MouseTrace::getAxis() const
{
    // The axis follows the direction with the most accumulated length, not the latest move.
    const int i = indexOfLargest (lengthByDirection);
    return (i == left || i == right) ? 1 : (i == up || i == down) ? 2 : 0;
}

juce::Point<int> MouseTrace::firstPoint() const
{
    return points.empty() ? juce::Point<int>() : juce::Point<int> (points.front().x, points.front().y);
}

juce::Point<int> MouseTrace::lastPoint() const
{
    return points.empty() ? juce::Point<int>() : juce::Point<int> (points.back().x, points.back().y);
}

double MouseTrace::getTotalLength() const { return pixelsToMillimetres (length, lastPoint()); }
double MouseTrace::getCurrentSpeed() const { return pixelsToMillimetres (speed, lastPoint()); }

double MouseTrace::getAverageSpeed() const
{
    if (points.empty())
        return 0.0;
    // The span runs from the press to the last kept point. A zero span gives 0 rather than
    // dividing by zero.
    const double seconds = (double) (points.back().time - points.front().time) * 0.001;
    return seconds == 0.0 ? 0.0 : getTotalLength() / seconds;
}

//==============================================================================
MouseTrace* MouseTraceRecorder::findTrace (const ClickEvent& e)
{
    // The first match wins. The distance is truncated to whole pixels, so a press up to just under
    // 3 pixels away still matches.
    for (auto& t : traces)
        if (! t->finished && ! t->points.empty() && t->points.front().time == e.mouseDownTime
            && (int) distance (t->firstPoint(), e.mouseDownScreenPosition) <= 2 && t->inputType == e.inputType)
            return t.get();
    return nullptr;
}

void MouseTraceRecorder::press (const ClickEvent& e)
{
    // The trace is stored before listeners hear of it, so getNumTraces already counts it.
    traces.push_back (std::make_unique<MouseTrace> (MouseTrace::fromPress (e, keepAllPoints)));
    auto& trace = *traces.back();
    listeners.call ([&] (Listener& l) { l.traceStarted (trace); });
}

void MouseTraceRecorder::drag (const ClickEvent& e)
{
    if (auto* t = findTrace (e))
    {
        t->addPoint (e.eventTime, e.screenPosition.x, e.screenPosition.y);
        listeners.call ([&] (Listener& l) { l.traceMoved (*t); });
    }
}

void MouseTraceRecorder::release (const ClickEvent& e)
{
    auto* t = findTrace (e);
    if (t == nullptr)
        return;
    t->addPoint (e.eventTime, e.screenPosition.x, e.screenPosition.y);
    t->finished = true;
    listeners.call ([&] (Listener& l) { l.traceEnded (*t); });
    // Listeners of allTracesEnded can still read every trace. After clear(), references to them
    // are gone.
    if (getNumUnfinishedTraces() == 0)
    {
        listeners.call ([&] (Listener& l) { l.allTracesEnded (*this); });
        traces.clear();
    }
}

MouseTrace MouseTraceRecorder::getCombinedTrace() const
{
    MouseTrace combined;
    combined.finished = true;
    combined.keepAllPoints = keepAllPoints;
    // With no traces the result is an empty trace. Otherwise the first merge copies trace 0 whole,
    // and trace i joins as element i of the mean.
    for (size_t i = 0; i < traces.size(); ++i)
        combined.merge (*traces[i], (int) i);
    return combined;
}

int MouseTraceRecorder::getNumUnfinishedTraces() const
{
    return (int) std::count_if (traces.begin(), traces.end(), [] (const auto& t) { return ! t->finished; });
}

//==============================================================================
GestureRecognizer::GestureRecognizer (bool keepAllPoints) : recorder (keepAllPoints)
{
    recorder.addListener (this);
}

GestureRecognizer::~GestureRecognizer()
{
    // The timer is stopped first so that no long press fires into a half-destroyed recognizer.
    stopTimer();
    recorder.removeListener (this);
}

bool GestureRecognizer::isSwipe (const MouseTrace& trace) const
{
    // Current speed falls to 0 after a pause, so the average speed stands in.
    double v = trace.getCurrentSpeed();
    if (v == 0.0)
        v = trace.getAverageSpeed();
    double s = settings.swipeSpeed;
    if (trace.direction != MouseTrace::left && trace.direction != MouseTrace::right)
        s *= 0.5;
    const double halfDistance = settings.swipeDistance / 2.0;
    const double f = halfDistance > 0.0 ? juce::jlimit (0.0, 1.0, (trace.getTotalLength() - halfDistance) / halfDistance) : 1.0;
    const double g = s > 0.0 ? juce::jlimit (0.0, 1.0, (v - s / 2.0) / (s / 2.0)) : 1.0;
    // f ramps from 0 at half the swipe distance to 1 at the full distance, and g does the same
    // from half the speed to the full speed. Take the defaults and a horizontal trace: 20 mm at 90
    // mm/s gives f 1, g 0.8 and a score of 0.85, a swipe. 15 mm at 100 mm/s gives 0.625, not a
    // swipe.
    return g * f * 0.5 + (g + f) * 0.25 > 0.66;
}

int GestureRecognizer::classify()
{
    const int n = recorder.getNumTraces();
    // While pressed, the gesture stays pressed as long as every trace is shorter than
    // stationaryDistance. This return skips the time bookkeeping.
    if (gestureKind == pressed)
    {
        bool stationary = true;
        for (int i = 0; i < n; ++i)
            stationary = stationary && recorder.getTrace (i).getTotalLength() < settings.stationaryDistance;
        if (stationary)
            return gestureKind;
    }

    const auto combined = recorder.getCombinedTrace();
    int result = noGesture;
    const int largest = MouseTrace::indexOfLargest (combined.lengthByDirection);
    // A dominant combined direction means drag. It means swipe only when every trace passes
    // isSwipe. Traces that disagree merge to none and fall through to the pinch test.
    if (largest != 0)
    {
        direction = largest;
        bool allSwipe = true;
        for (int i = 0; i < n; ++i)
            allSwipe = allSwipe && isSwipe (recorder.getTrace (i));
        result = allSwipe ? swipe : drag;
    }
    else if (n == 0)
    {
        scale = 1.0;
        axis = 0;
    }
    else
    {
        // The centre is the mean of the first points. A trace counts when its distance from the
        // centre changes by more than pinchDistance. Scale compares distances to trace 0 at the
        // end and at the start. A trace starting 100 px from trace 0 and ending 200 px away gives
        // 201/101, about 1.99.
        const auto c = combined.firstPoint();
        const auto& reference = recorder.getTrace (0);
        int agreement = reference.getAxis();
        double a = 0.0, b = 0.0;
        bool counted = false;
        for (int i = 0; i < n; ++i)
        {
            const auto& t = recorder.getTrace (i);
            const int change = (int) distance (t.lastPoint(), c) - (int) distance (t.firstPoint(), c);
            if (std::abs (pixelsToMillimetres (change, t.lastPoint())) <= settings.pinchDistance)
                continue;
            counted = true;
            a += (int) distance (t.firstPoint(), reference.firstPoint());
            b += (int) distance (t.lastPoint(), reference.lastPoint());
            if (t.getAxis() != agreement)
                agreement = 0;
        }
        result = counted ? pinch : noGesture;
        scale = counted ? (1.0 + b) / (1.0 + a) : 1.0;
        axis = agreement;
    }

    // The elapsed time, up to the newest point of any trace, is credited to this step's kind. Take
    // a press at 1000 ms, where kindTime[pressed] is 1, and a drag step at 1030 ms: drag gets 30,
    // and pressed, no longer leading, is zeroed for good.
    juce::int64 t = lastUpdateTime;
    bool any = false;
    for (int i = 0; i < n; ++i)
        if (! recorder.getTrace (i).points.empty())
        {
            const auto lastTime = recorder.getTrace (i).points.back().time;
            t = any ? std::max (t, lastTime) : lastTime;
            any = true;
        }
    kindTime[(size_t) result] += t - lastUpdateTime;
    auto largestKind = [this] { return (int) (std::max_element (kindTime.begin(), kindTime.end()) - kindTime.begin()); };
    if (largestKind() != pressed)
        kindTime[pressed] = 0;
    lastUpdateTime = t;

    // A drag absorbs earlier swipe time. A swipe doubles its own time and wipes drag, so it takes
    // over quickly.
    if (result == drag)
    {
        kindTime[drag] += kindTime[swipe];
        kindTime[swipe] = 0;
    }
    else if (result == swipe)
    {
        kindTime[swipe] *= 2;
        kindTime[drag] = 0;
    }

    gestureKind = largestKind();
    currentPosition = combined.lastPoint();
    return gestureKind;
}

void GestureRecognizer::traceStarted (MouseTrace& trace)
{
    maxPointerCount = std::max (maxPointerCount, recorder.getNumTraces());
    if (recorder.getNumTraces() != 1)
    {
        classificationStep();
        return;
    }

    // Only the first pointer starts a gesture. The single unit of time lets pressed lead over the
    // zero-time kinds.
    gestureKind = pressed;
    kindTime[pressed] = 1;
    clickCount = trace.clickCount;
    inputType = trace.inputType;
    component = trace.component;
    modifiers = trace.modifiers;
    startPosition = currentPosition = trace.firstPoint();
    lastUpdateTime = trace.points.front().time;
    listeners.call ([this] (Listener& l) { l.gestureChanged (*this); });
    // The input type is clamped to the three delays, and the delay is at least 1 ms.
    startTimer (juce::jmax (1, settings.longPressDelay[(size_t) juce::jlimit (0, 2, inputType)]));
}

void GestureRecognizer::traceMoved (MouseTrace&) { classificationStep(); }
void GestureRecognizer::traceEnded (MouseTrace&) { classificationStep(); }

void GestureRecognizer::classificationStep()
{
    classify();
    listeners.call ([this] (Listener& l) { l.gestureNotified (*this); });
    // gestureChanged fires after every step that is not pressed, not only when the kind changes.
    if (gestureKind != pressed)
        listeners.call ([this] (Listener& l) { l.gestureChanged (*this); });
}

void GestureRecognizer::allTracesEnded (MouseTraceRecorder&)
{
    stopTimer();
    // This runs before the recorder clears its traces, so gestureEnded listeners can still read
    // them.
    listeners.call ([this] (Listener& l) { l.gestureEnded (*this); });
    reset();
}

void GestureRecognizer::timerCallback()
{
    stopTimer();
    // The timer is one-shot. A gesture that has already become drag, swipe or pinch gets no long
    // press.
    if (gestureKind == pressed)
    {
        longPressed = true;
        listeners.call ([this] (Listener& l) { l.longPress (*this); });
    }
}

void GestureRecognizer::reset()
{
    gestureKind = noGesture;
    longPressed = false;
    clickCount = inputType = modifiers = maxPointerCount = 0;
    component = nullptr;
    startPosition = currentPosition = {};
    direction = axis = 0;
    scale = 1.0;
    kindTime.fill (0);
}

//==============================================================================
PressAccumulator::PressAccumulator (int intervalMs) : interval (intervalMs) { recorder.addListener (this); }

PressAccumulator::~PressAccumulator()
{
    stopTimer();
    recorder.removeListener (this);
}

void PressAccumulator::addPress (const MouseTrace& trace)
{
    presses.combined.merge (trace, presses.count++);
    // The timer is not restarted, so the interval runs from the first tap of a burst.
    if (! isTimerRunning())
        startTimer (juce::jmax (1, interval));
}

void PressAccumulator::addMove (const MouseTrace& trace) { moves.combined.merge (trace, moves.count++); }

void PressAccumulator::traceEnded (MouseTrace& trace)
{
    // A trace that ends within stationaryDistance, measured in millimetres, counts as a tap.
    if (trace.getTotalLength() < stationaryDistance)
        addPress (trace);
    else
        addMove (trace);
}

void PressAccumulator::timerCallback()
{
    stopTimer();
    listeners.call ([this] (Listener& l) { l.pressesAccumulated (*this, presses.count, presses.combined); });
    // While a pointer is still down, both groups keep accumulating past the report.
    if (recorder.getNumUnfinishedTraces() == 0)
        reset();
}

void PressAccumulator::reset()
{
    stopTimer();
    // Listeners see both groups before they are emptied.
    listeners.call ([this] (Listener& l) { l.accumulationReset (*this, presses, moves); });
    presses = {};
    moves = {};
}
} // namespace vantrel
