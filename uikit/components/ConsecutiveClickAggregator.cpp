/*
 * Groups presses into click sequences. A press that matches no open sequence becomes a
 * PendingMouseDown in pendingMouseDowns, and its timer runs for clickInterval; later presses,
 * drags and releases are matched to it by findPendingMouseDown. Expiry, a drag or reaching
 * maxClicks delivers the press with its final count. finish then delivers the release, if any, and
 * deletes the entry. Joining presses do not restart the timer, so the interval counts from the
 * sequence's first press.
 */
#include "uikit/components/ConsecutiveClickAggregator.h"

#include "uikit/components/DisplayUnits.h"

namespace vantrel
{
int getInputTypeCode (const juce::MouseInputSource& source)
{
    if (source.isTouch())
        return 1;
    if (source.isPen())
        return 2;
    return 0;
}

juce::MouseEvent withClickCount (const juce::MouseEvent& e, int clicks)
{
    return juce::MouseEvent (e.source, e.position, e.mods, e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY,
                             e.eventComponent, e.originalComponent, e.eventTime, e.mouseDownPosition,
                             e.mouseDownTime, clicks, e.mouseWasDraggedSinceMouseDown());
}

ClickEvent::ClickEvent (const juce::MouseEvent& e)
    : event (std::make_shared<const juce::MouseEvent> (e)),
      component (e.eventComponent),
      mouseDownScreenPosition (e.getMouseDownScreenPosition()),
      screenPosition (e.getScreenPosition()),
      inputType (getInputTypeCode (e.source)),
      clickCount (e.getNumberOfClicks()),
      modifiers (e.mods.getRawFlags()),
      eventTime (e.eventTime.toMilliseconds()),
      mouseDownTime (e.mouseDownTime.toMilliseconds()),
      wasDragged (e.mouseWasDraggedSinceMouseDown())
{
}

ClickEvent ClickEvent::withClickCount (int clicks) const
{
    ClickEvent copy;
    // A record without a framework event stays without one; only the plain fields are copied.
    if (event != nullptr)
        copy.event = std::make_shared<const juce::MouseEvent> (vantrel::withClickCount (*event, clicks));
    copy.component = component;
    copy.mouseDownScreenPosition = mouseDownScreenPosition;
    copy.screenPosition = screenPosition;
    copy.inputType = inputType;
    copy.clickCount = clicks;
    copy.modifiers = modifiers;
    copy.eventTime = eventTime;
    copy.mouseDownTime = mouseDownTime;
    copy.wasDragged = wasDragged;
    return copy;
}

ConsecutiveClickAggregator::ConsecutiveClickAggregator (int interval, int clicks, double distance)
    : clickInterval (interval), maxClicks (clicks), maxClickDistance (distance)
{
}

ConsecutiveClickAggregator::~ConsecutiveClickAggregator()
{
    // Stopping the timers before the members are destroyed keeps any sequence from being resolved
    // during destruction; the owned array then deletes the entries undelivered.
    for (auto* p : pendingMouseDowns)
        p->stopTimer();
}

ConsecutiveClickAggregator::PendingMouseDown::PendingMouseDown (ConsecutiveClickAggregator& owner,
                                                                const ClickEvent& press)
    : aggregator (&owner),
      mouseDownEvent (press.withClickCount (1)),
      component (press.component),
      screenPosition (press.screenPosition),
      hadComponent (press.component != nullptr)
{
}

void ConsecutiveClickAggregator::PendingMouseDown::timerCallback()
{
    stopTimer();
    auto& owner = *aggregator;
    // An entry with no release yet and its component still alive stays open; mouseUp finishes it
    // later, because its timer no longer runs.
    owner.resolveMouseDown (*this);
    // A press whose component went away before its release never gets one:
    // the sequence ends here instead of staying open for ever.
    if (mouseUpEvent.has_value() || (hadComponent && component == nullptr))
        owner.finish (*this);
}

int ConsecutiveClickAggregator::getDistanceLimit (juce::Point<int> screenPosition) const
{
    return juce::roundToInt (millimetresToPixels (maxClickDistance, screenPosition));
}

ConsecutiveClickAggregator::PendingMouseDown*
ConsecutiveClickAggregator::findPendingMouseDown (const ClickEvent& e) const
{
    const int limit = getDistanceLimit (e.mouseDownScreenPosition);
    PendingMouseDown* best = nullptr;
    double bestDistance = 0.0;
    for (auto* p : pendingMouseDowns)
    {
        // Skips entries whose component is gone, presses newer than this event, and presses from
        // another input type, so a touch never joins a mouse sequence.
        if (p->component == nullptr || p->mouseDownEvent.eventTime > e.eventTime || p->mouseDownEvent.inputType != e.inputType)
            continue;
        const double d = p->screenPosition.toDouble().getDistanceFrom (e.mouseDownScreenPosition.toDouble());
        // The distance is truncated before the comparison: with a limit of 16, a press 15.9 pixels
        // away joins and one 16 pixels away does not.
        if ((int) d >= limit)
            continue;
        // When several entries match, the nearest wins; on a tie the earlier entry in the array is
        // kept.
        if (best == nullptr || d < bestDistance)
        {
            best = p;
            bestDistance = d;
        }
    }
    return best;
}

void ConsecutiveClickAggregator::resolveMouseDown (PendingMouseDown& p)
{
    // Each press is delivered once, whichever of drag, timer or expirePendingTimers gets there
    // first.
    if (p.mouseDownDelivered)
        return;
    p.mouseDownDelivered = true;
    auto e = p.mouseDownEvent.withClickCount (p.clickCount);
    // Reports the position of the sequence's first press, since a joining press does not update
    // it.
    e.mouseDownScreenPosition = p.screenPosition;
    e.screenPosition = p.screenPosition;
    listeners.call ([&] (Listener& l) { l.mouseDownResolved (e); });
}

void ConsecutiveClickAggregator::finish (PendingMouseDown& p)
{
    if (p.mouseUpEvent.has_value())
    {
        auto e = p.mouseUpEvent->withClickCount (p.clickCount);
        e.mouseDownScreenPosition = p.screenPosition;
        e.screenPosition = p.mouseUpPosition;
        listeners.call ([&] (Listener& l) { l.mouseUpResolved (e); });
    }
    p.stopTimer();
    // Deletes p, so callers must not touch it afterwards.
    pendingMouseDowns.removeObject (&p);
}

void ConsecutiveClickAggregator::mouseDown (const ClickEvent& e)
{
    // A joining press raises the count, takes over the component and drops the earlier release, so
    // only the last release is reported.
    if (auto* p = findPendingMouseDown (e))
    {
        ++p->clickCount;
        p->mouseDownEvent = e.withClickCount (p->clickCount);
        p->component = e.component;
        p->hadComponent = e.component != nullptr;
        p->mouseUpEvent.reset();
        return;
    }

    auto* p = pendingMouseDowns.add (new PendingMouseDown (*this, e));
    // Waits at least 1 ms, so an interval of zero or less still starts the timer.
    p->startTimer (juce::jmax (1, clickInterval));
    listeners.call ([&] (Listener& l) { l.sequenceStarted (e); });
}

void ConsecutiveClickAggregator::mouseDrag (const ClickEvent& e)
{
    auto* p = findPendingMouseDown (e);
    // Drags that match no open sequence or have not moved since their press are ignored.
    if (p == nullptr || ! e.wasDragged)
        return;

    // A real drag ends the chance of more clicks: the press is delivered now with its current
    // count, and mouseUp will finish at once because the timer has stopped.
    p->stopTimer();
    resolveMouseDown (*p);
    auto drag = e.withClickCount (p->clickCount);
    drag.mouseDownScreenPosition = p->screenPosition;
    listeners.call ([&] (Listener& l) { l.mouseDragResolved (drag); });
}

void ConsecutiveClickAggregator::mouseUp (const ClickEvent& e)
{
    auto* p = findPendingMouseDown (e);
    if (p == nullptr)
    {
        // A release with no matching sequence is passed on unchanged.
        listeners.call ([&] (Listener& l) { l.mouseUpResolved (e); });
        return;
    }

    p->mouseUpEvent = e.withClickCount (p->clickCount);
    p->mouseUpPosition = e.screenPosition;
    // Reaching maxClicks resolves at once. With 3, the third release delivers the press and the
    // release with count 3 without waiting out the interval.
    if (p->clickCount >= maxClicks)
        p->timerCallback();
    else if (! p->isTimerRunning())
        finish (*p);
}

void ConsecutiveClickAggregator::expirePendingTimers()
{
    // Collects the open entries first, because timerCallback may delete entries from
    // pendingMouseDowns while the loop runs; contains skips any already deleted.
    juce::Array<PendingMouseDown*> open;
    for (auto* p : pendingMouseDowns)
        if (p->isTimerRunning())
            open.add (p);
    for (auto* p : open)
        if (pendingMouseDowns.contains (p))
            p->timerCallback();
}
} // namespace vantrel
