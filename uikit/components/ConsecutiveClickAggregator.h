// Turns the presses, drags and releases of one or more components into click
// sequences: presses that follow each other within clickInterval and lie
// closer than maxClickDistance (millimetres) count as one sequence, and the
// listeners learn the final click count once no further press can join.
//
// The owner forwards its components' mouseDown/mouseDrag/mouseUp to it; the
// same handlers also take a plain ClickEvent record (what tests and non-mouse
// sources use). Open sequences are dropped silently when the aggregator is
// destroyed. Message thread only (mouse callbacks and juce::Timer).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace vantrel
{
struct ClickEvent
{
    ClickEvent() = default;
    // From a framework event of a component (positions in screen coordinates).
    explicit ClickEvent (const juce::MouseEvent& e);

    // A copy with another click count (the framework event is rebuilt too).
    ClickEvent withClickCount (int clicks) const;

    std::shared_ptr<const juce::MouseEvent> event; // the framework event, when there is one
    juce::WeakReference<juce::Component> component;  // its event component
    juce::Point<int> mouseDownScreenPosition;
    juce::Point<int> screenPosition;
    int inputType = 0;                               // 0 mouse, 1 touch, 2 pen
    int clickCount = 1;
    int modifiers = 0;
    juce::int64 eventTime = 0;                       // milliseconds
    juce::int64 mouseDownTime = 0;                   // milliseconds
    bool wasDragged = false;                         // moved since its press
};

// The framework's input source type as 0 mouse, 1 touch, 2 pen.
int getInputTypeCode (const juce::MouseInputSource& source);
// A copy of a framework event with another click count.
juce::MouseEvent withClickCount (const juce::MouseEvent& e, int clicks);

class ConsecutiveClickAggregator
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void sequenceStarted (const ClickEvent&) {}
        virtual void mouseDownResolved (const ClickEvent&) {}
        virtual void mouseDragResolved (const ClickEvent&) {}
        virtual void mouseUpResolved (const ClickEvent&) {}
    };

    ConsecutiveClickAggregator (int clickIntervalMs = juce::MouseEvent::getDoubleClickTimeout(), int maxClicks = 3,
                                double maxClickDistanceMm = 4.0);
    ~ConsecutiveClickAggregator();

    void mouseDown (const juce::MouseEvent& e) { mouseDown (ClickEvent (e)); }
    void mouseDrag (const juce::MouseEvent& e) { mouseDrag (ClickEvent (e)); }
    void mouseUp (const juce::MouseEvent& e) { mouseUp (ClickEvent (e)); }
    void mouseDown (const ClickEvent& e);
    void mouseDrag (const ClickEvent& e);
    void mouseUp (const ClickEvent& e);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void setClickInterval (int ms) noexcept { clickInterval = ms; }
    void setMaxClicks (int n) noexcept { maxClicks = n; }
    void setMaxClickDistance (double mm) noexcept { maxClickDistance = mm; }
    int getNumPendingSequences() const noexcept { return pendingMouseDowns.size(); }
    // Resolves every open sequence now, as if its interval had passed.
    void expirePendingTimers();

    // Distance limit in pixels at a screen position.
    int getDistanceLimit (juce::Point<int> screenPosition) const;

private:
    struct PendingMouseDown : juce::Timer
    {
        PendingMouseDown (ConsecutiveClickAggregator& owner, const ClickEvent& press);
        void timerCallback() override;

        ConsecutiveClickAggregator* aggregator;
        int clickCount = 1;
        ClickEvent mouseDownEvent;
        juce::WeakReference<juce::Component> component;
        juce::Point<int> screenPosition;
        bool mouseDownDelivered = false;
        std::optional<ClickEvent> mouseUpEvent;
        juce::Point<int> mouseUpPosition;
        bool hadComponent = false;
    };

    PendingMouseDown* findPendingMouseDown (const ClickEvent& e) const;
    void resolveMouseDown (PendingMouseDown& p);
    void finish (PendingMouseDown& p);

    int clickInterval;
    int maxClicks;
    juce::ListenerList<Listener> listeners;
    juce::OwnedArray<PendingMouseDown> pendingMouseDowns;
    double maxClickDistance;
};
} // namespace vantrel
