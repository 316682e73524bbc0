// A button that steps through states which paint themselves and may animate
// the change to the next state. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class MultiStateButton : public juce::Component,
                         public juce::SettableTooltipClient,
                         private juce::Timer
{
public:
    class State
    {
    public:
        virtual ~State() = default;
        virtual void paint (juce::Graphics& g, juce::Rectangle<float> bounds, bool mouseDown, bool mouseOver) = 0;
        // Frames per second while this state is shown; 0 = static.
        virtual int getFrameRate() { return 0; }
        // 1.0 once the transition out of this state has finished.
        virtual float getTransitionProgress() { return 1.0f; }
        virtual void startTransition() {}
        virtual void stateEntered() {}
        virtual void stateLeft() {}
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void buttonClicked (MultiStateButton&) {}
        virtual void stateChanged (MultiStateButton&) {}
    };

    MultiStateButton (bool cycleOnClick = true, int initialState = 0);
    ~MultiStateButton() override;

    // Takes the state over; appended at the end.
    void addState (std::unique_ptr<State> state);
    void setState (int index, bool animate);
    int getCurrentState() const noexcept { return currentState; }
    int getNumStates() const noexcept { return states.size(); }
    bool hasPendingChange() const noexcept { return pendingChange; }
    int getTimerIntervalMs() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }
    juce::ModifierKeys getLastClickModifiers() const noexcept { return lastClickModifiers; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    // One animation tick (what the timer runs).
    void timerCallback() override;

private:
    int currentState;
    bool cycleOnClick;
    juce::OwnedArray<State> states;
    juce::ListenerList<Listener> listeners;
    juce::ModifierKeys lastClickModifiers;
    bool pendingChange = false;
    int pendingIndex = 0;
};
} // namespace vantrel
