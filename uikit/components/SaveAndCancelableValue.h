// An editable value with a stored copy: edits change the current value,
// save() makes it the stored one and reset() goes back to it. Listeners learn
// about changes and about the value's deletion. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vantrel
{
template <typename ValueType>
class SaveAndCancelableValue
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void valueChanged (SaveAndCancelableValue&) = 0;
        virtual void valueBeingDeleted (SaveAndCancelableValue&) {}
    };

    using Equality = std::function<bool (const ValueType&, const ValueType&)>;

    explicit SaveAndCancelableValue (ValueType initial = {}, Equality equal = {})
        : stored (initial), current (initial), equals (std::move (equal))
    {
    }

    ~SaveAndCancelableValue()
    {
        listeners.call ([this] (Listener& l) { l.valueBeingDeleted (*this); });
    }

    const ValueType& getValue() const noexcept { return current; }
    const ValueType& getStoredValue() const noexcept { return stored; }

    // Changes the current value and tells the listeners when it differs. A
    // value that only compares equal (a path in other letter case) changes
    // nothing, so the value never silently differs from what was shown of it.
    void setValue (const ValueType& newValue)
    {
        const bool same = equals ? equals (current, newValue) : current == newValue;
        if (same)
            return;
        current = newValue;
        sendChangeNotification();
    }

    void save() { stored = current; }
    // Back to the stored value, without notification.
    void reset() { current = stored; }
    void sendChangeNotification() { listeners.call ([this] (Listener& l) { l.valueChanged (*this); }); }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    ValueType stored, current;
    Equality equals;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (SaveAndCancelableValue)
};

// File values compare their full paths ignoring case.
inline bool filePathsEqualIgnoringCase (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}
} // namespace vantrel
