/*
 * Keeps a list of owned states and shows one of them: paint draws it. setState switches at once,
 * or, when animating a state that has a frame rate, starts that state's transition and leaves the
 * switch pending until the timer sees its progress reach 1.0. Clicks move to the next state when
 * cycling is on, are dropped while a change is pending, and notify listeners.
 */
#include "uikit/components/MultiStateButton.h"

namespace vantrel
{
MultiStateButton::MultiStateButton (bool cycle, int initialState) : currentState (initialState), cycleOnClick (cycle)
{
}

MultiStateButton::~MultiStateButton()
{
    stopTimer();
    states.clear();
}

void MultiStateButton::addState (std::unique_ptr<State> state)
{
    if (state != nullptr)
        states.add (state.release());
}

void MultiStateButton::setState (int index, bool animate)
{
    // An index out of range, or the state already shown, changes nothing, so a repeated call
    // cannot restart a transition.
    if (! juce::isPositiveAndBelow (index, states.size()) || index == currentState)
        return;

    auto* current = states[currentState];
    // A current state with frame rate 0, or none at all (OwnedArray's [] gives null out of range),
    // switches at once even when animating.
    if (animate && current != nullptr && current->getFrameRate() != 0)
    {
        current->startTransition();
        pendingChange = true;
        pendingIndex = index;
        return;
    }

    const int previous = currentState;
    currentState = index;
    if (auto* old = states[previous])
        old->stateLeft();
    auto* next = states[currentState];
    next->stateEntered();

    const int frameRate = next->getFrameRate();
    // At 30 fps the timer ticks every 1000 / 30 = 33 ms; above 1000 fps the quotient is 0 and jmax
    // keeps it at 1 ms.
    if (frameRate > 0)
        startTimer (juce::jmax (1, 1000 / frameRate));
    else
        stopTimer();

    repaint();
    listeners.call ([this] (Listener& l) { l.stateChanged (*this); });
}

void MultiStateButton::timerCallback()
{
    repaint();
    if (pendingChange)
        if (auto* current = states[currentState]; current != nullptr && current->getTransitionProgress() == 1.0f)
        {
            pendingChange = false;
            // Passes false so the switch happens now instead of starting another transition.
            setState (pendingIndex, false);
        }
}

void MultiStateButton::mouseUp (const juce::MouseEvent& e)
{
    lastClickModifiers = e.mods;
    if (pendingChange)
        return;
    if (cycleOnClick && ! states.isEmpty())
        setState ((currentState + 1) % states.size(), true);
    listeners.call ([this] (Listener& l) { l.buttonClicked (*this); });
}

void MultiStateButton::paint (juce::Graphics& g)
{
    if (auto* state = states[currentState])
        state->paint (g, getLocalBounds().toFloat(), isMouseButtonDown(), isMouseOver());
}
} // namespace vantrel
