// Pointer traces and simple gesture recognition.
//
// MouseTrace follows one pressed pointer (mouse, touch or pen) as timed
// screen positions. MouseTraceRecorder keeps one trace per pressed pointer,
// fed with ClickEvent records (directly from a component's mouse events or
// as a ConsecutiveClickAggregator listener). GestureRecognizer classifies the
// traces of its recorder as pressed, drag, swipe or pinch and reports long
// presses; PressAccumulator collects finished taps and moves in two groups.
// Message thread only (mouse callbacks and juce::Timer).
#pragma once

#include "uikit/components/ConsecutiveClickAggregator.h"

#include <array>
#include <memory>
#include <vector>

namespace vantrel
{
struct MouseTrace
{
    struct TracePoint
    {
        juce::int64 time = 0; // milliseconds
        int x = 0, y = 0;     // screen coordinates
    };

    enum Direction
    {
        none = 0,
        up = 1,
        down = 2,
        left = 3,
        right = 4
    };

    int inputType = 0;
    int clickCount = 0;
    int modifiers = 0;
    juce::WeakReference<juce::Component> component;
    double length = 0.0;
    std::array<double, 5> lengthByDirection {};
    double speed = 0.0;
    int direction = none;
    std::vector<TracePoint> points;
    bool finished = false;
    bool keepAllPoints = false;

    static MouseTrace fromPress (const ClickEvent& press, bool keepAllPoints);
    static int getDirectionCode (int dx, int dy);
    static int indexOfLargest (const std::array<double, 5>& values);

    void addPoint (juce::int64 time, int x, int y);
    // Merges another trace as element number i (0 first) of a running mean.
    void merge (const MouseTrace& other, int i);

    int getAxis() const; // 1 horizontal, 2 vertical, 0 none
    juce::Point<int> firstPoint() const;
    juce::Point<int> lastPoint() const;
    double getTotalLength() const;  // millimetres
    double getCurrentSpeed() const; // millimetres per second
    double getAverageSpeed() const; // millimetres per second
};

class MouseTraceRecorder : public ConsecutiveClickAggregator::Listener
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void traceStarted (MouseTrace&) {}
        virtual void traceMoved (MouseTrace&) {}
        virtual void traceEnded (MouseTrace&) {}
        virtual void allTracesEnded (MouseTraceRecorder&) {}
    };

    explicit MouseTraceRecorder (bool keepAllPoints = false) : keepAllPoints (keepAllPoints) {}

    void press (const ClickEvent& e);
    void drag (const ClickEvent& e);
    void release (const ClickEvent& e);

    // From a component's mouse events.
    void mouseDown (const juce::MouseEvent& e) { press (ClickEvent (e)); }
    void mouseDrag (const juce::MouseEvent& e) { drag (ClickEvent (e)); }
    void mouseUp (const juce::MouseEvent& e) { release (ClickEvent (e)); }

    // From an aggregator (resolved events).
    void mouseDownResolved (const ClickEvent& e) override { press (e); }
    void mouseDragResolved (const ClickEvent& e) override { drag (e); }
    void mouseUpResolved (const ClickEvent& e) override { release (e); }

    MouseTrace getCombinedTrace() const;
    int getNumTraces() const noexcept { return (int) traces.size(); }
    int getNumUnfinishedTraces() const;
    const MouseTrace& getTrace (int index) const { return *traces[(size_t) index]; }
    bool getKeepAllPoints() const noexcept { return keepAllPoints; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    MouseTrace* findTrace (const ClickEvent& e);

    bool keepAllPoints;
    std::vector<std::unique_ptr<MouseTrace>> traces;
    juce::ListenerList<Listener> listeners;
};

class GestureRecognizer : private MouseTraceRecorder::Listener,
                          private juce::Timer
{
public:
    enum Kind
    {
        noGesture = 0,
        pressed = 1,
        drag = 2,
        swipe = 3,
        pinch = 4
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void gestureNotified (GestureRecognizer&) {} // after every classification step
        virtual void longPress (GestureRecognizer&) {}
        virtual void gestureChanged (GestureRecognizer&) {}
        virtual void gestureEnded (GestureRecognizer&) {}
    };

    struct Settings
    {
        std::array<int, 3> longPressDelay { 600, 500, 600 }; // milliseconds per input type
        double stationaryDistance = 2.0;                    // millimetres
        double swipeDistance = 20.0;                        // millimetres
        double swipeSpeed = 100.0;                          // millimetres per second
        double pinchDistance = 5.0;                         // millimetres
    };

    explicit GestureRecognizer (bool keepAllPoints = false);
    ~GestureRecognizer() override;

    MouseTraceRecorder& getRecorder() noexcept { return recorder; }
    Settings settings;

    bool isSwipe (const MouseTrace& trace) const;
    int classify();

    int getGestureKind() const noexcept { return gestureKind; }
    bool isLongPressed() const noexcept { return longPressed; }
    int getClickCount() const noexcept { return clickCount; }
    int getInputType() const noexcept { return inputType; }
    int getModifiers() const noexcept { return modifiers; }
    juce::Component* getComponent() const noexcept { return component.get(); }
    juce::Point<int> getStartPosition() const noexcept { return startPosition; }
    juce::Point<int> getCurrentPosition() const noexcept { return currentPosition; }
    int getDirection() const noexcept { return direction; }
    int getAxis() const noexcept { return axis; }
    double getScale() const noexcept { return scale; }
    int getMaxPointerCount() const noexcept { return maxPointerCount; }
    juce::int64 getKindTime (int kind) const noexcept { return kindTime[(size_t) kind]; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void traceStarted (MouseTrace&) override;
    void traceMoved (MouseTrace&) override;
    void traceEnded (MouseTrace&) override;
    void allTracesEnded (MouseTraceRecorder&) override;
    void timerCallback() override;
    void classificationStep();
    void reset();

    MouseTraceRecorder recorder;
    juce::ListenerList<Listener> listeners;
    int gestureKind = noGesture;
    bool longPressed = false;
    int clickCount = 0, inputType = 0;
    juce::WeakReference<juce::Component> component;
    int modifiers = 0;
    juce::Point<int> startPosition, currentPosition;
    int direction = 0, axis = 0;
    double scale = 1.0;
    juce::int64 lastUpdateTime = 0;
    std::array<juce::int64, 6> kindTime {};
    int maxPointerCount = 0;
};

// Collects finished traces in two groups: taps (traces that stayed within
// stationaryDistance) and moves. The taps of one burst are reported once the
// interval has passed; both groups are reported and cleared on reset.
class PressAccumulator : private MouseTraceRecorder::Listener,
                         private juce::Timer
{
public:
    struct Group
    {
        int count = 0;
        MouseTrace combined;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void pressesAccumulated (PressAccumulator&, int count, const MouseTrace& combined) = 0;
        virtual void accumulationReset (PressAccumulator&, const Group& presses, const Group& moves) = 0;
    };

    explicit PressAccumulator (int intervalMs = juce::MouseEvent::getDoubleClickTimeout());
    ~PressAccumulator() override;

    MouseTraceRecorder& getRecorder() noexcept { return recorder; }
    void addPress (const MouseTrace& trace);
    void addMove (const MouseTrace& trace);
    void reset();
    const Group& getPresses() const noexcept { return presses; }
    const Group& getMoves() const noexcept { return moves; }
    void fireTimerNow() { timerCallback(); }

    double stationaryDistance = 2.0; // millimetres
    int interval;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void traceEnded (MouseTrace&) override;
    void timerCallback() override;

    MouseTraceRecorder recorder;
    juce::ListenerList<Listener> listeners;
    Group presses, moves;
};
} // namespace vantrel
