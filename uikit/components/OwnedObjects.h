// Lets a component own its look-and-feel or a listener: the object is tied
// to the component by a component listener and deleted by a message posted
// when the component is deleted, so that nothing still being torn down in
// the same call chain touches a deleted object. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vantrel
{
// A posted message that carries one object and deletes it when the message
// is released after delivery (or when the queue is discarded).
template <typename T>
class AsyncDeleter : public juce::Message
{
public:
    explicit AsyncDeleter (std::unique_ptr<T> o) : object (std::move (o)) {}
    ~AsyncDeleter() override = default;
    void messageCallback() override {}

    // Posts the object for deletion; without a running message loop it is
    // deleted at once.
    static void post (std::unique_ptr<T> object)
    {
        juce::Message::Ptr message (new AsyncDeleter (std::move (object)));
        message->post();
    }

private:
    std::unique_ptr<T> object;
};

template <typename T>
class ComponentOwnedObjectDeleteHelper : public juce::ComponentListener
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void objectWillBeDeleted (juce::Component&, T&) {}
    };

    ComponentOwnedObjectDeleteHelper (std::unique_ptr<T> o, std::unique_ptr<Listener> l, bool async = true)
        : deleteAsynchronously (async), object (std::move (o)), listener (std::move (l))
    {
    }

    ~ComponentOwnedObjectDeleteHelper() override = default;

    // Adds a helper owning the object to the component's listeners.
    static void attach (juce::Component& component, std::unique_ptr<T> object,
                        std::unique_ptr<Listener> listener = nullptr, bool async = true)
    {
        component.addComponentListener (new ComponentOwnedObjectDeleteHelper (std::move (object), std::move (listener), async));
    }

    void componentBeingDeleted (juce::Component& component) override
    {
        if (listener != nullptr && object != nullptr)
            listener->objectWillBeDeleted (component, *object);
        if (deleteAsynchronously && object != nullptr)
            AsyncDeleter<T>::post (std::move (object));
        component.removeComponentListener (this);
        delete this;
    }

private:
    bool deleteAsynchronously;
    std::unique_ptr<T> object;
    std::unique_ptr<Listener> listener;
};

// Resets the component's look-and-feel before the owned one goes.
class ComponentOwnedLookAndFeelDeleteHelper : public ComponentOwnedObjectDeleteHelper<juce::LookAndFeel>::Listener
{
public:
    void objectWillBeDeleted (juce::Component& component, juce::LookAndFeel&) override;
};

// The component uses and owns the look-and-feel.
void setOwnedLookAndFeel (juce::Component& component, std::unique_ptr<juce::LookAndFeel> lookAndFeel);
} // namespace vantrel
