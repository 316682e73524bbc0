// The base of every floating window-like component of the toolkit: a
// borderless component with the look-and-feel's panel background and a soft
// drop shadow. It is placed centred over an area, its owner, the main view it
// belongs to or the display under the mouse; it can be modal, closes on
// Escape (modal only), on a double-click or on a click outside according to
// its options, can be dragged by its background, and removes itself when the
// view it belongs to is hidden or deleted.
//
// A panel shown with show() is deleted by the modal framework (or by itself)
// when it closes. A panel shown with showModal() is modal over its owner
// only: a transparent blocker behind it takes every click on the owner, so
// nothing else of the owner reacts while it is up, and the framework's
// global modal state stays free (a plug-in host that finds a modal
// component when it closes the editor would keep the editor alive past its
// window). Neither waits. A panel run with runModal() belongs to its caller
// and is never deleted by its own reactions: a hidden or deleted anchor and
// an outside click (with dismissOnOutsideClick) end its modal loop with 0.
// runModal() blocks in a nested event loop that serves only this module's
// events: inside a plug-in the host's interface stops until the panel
// closes, so plug-in code shows panels with showModal().
//
// Message thread only, except showOnMessageThread().
#pragma once

#include "uikit/components/DropShadowFX.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace vantrel
{
class Panel : public juce::Component,
              public juce::ComponentListener
{
public:
    Panel (juce::Rectangle<int> bounds, juce::ModalComponentManager::Callback* modalCallback,
           bool dismissOnOutsideClick, bool modal, juce::Component* owner);
    ~Panel() override;

    // The view the panel belongs to: with an owner, the main view the owner
    // shows or sits in (else the owner); without one, the main view under
    // the mouse.
    virtual juce::Component* getParentPeer();
    virtual int getResult();

    // Places and shows the panel. The area is in the owner's coordinates when
    // there is an owner, else in screen coordinates; an empty area is none.
    void show (juce::Rectangle<int> area);
    // Shows a heap-allocated panel modal, whether or not it was built modal
    // (Escape still closes only a modal one), and returns at once. With an
    // owner, the panel is modal over the owner alone (see above); without
    // one, it takes the framework's modal state. The panel takes the
    // callback over (may be null) and calls it once with the result after
    // the panel has closed: after the panel's own close, or with 0 when the
    // panel went because its view was hidden or deleted. The callback runs
    // from the message loop, never inside the call that closed the panel;
    // the panel is deleted right after it, unless it deleted itself first.
    void showModal (juce::Rectangle<int> area, juce::ModalComponentManager::Callback* callback);
    // Another callback that hears the result of a panel that is up, called
    // before the earlier ones; the panel (or the modal framework) takes it
    // over.
    void attachCallback (juce::ModalComponentManager::Callback* callback);
    // A callback for showModal() that gives the keyboard focus back, when
    // the panel has closed, to the component that has it now, if that is
    // still there and free to take it. It holds nothing else, so it may run
    // after the panel's owner has gone.
    static juce::ModalComponentManager::Callback* createFocusRestorer();
    // Shows the panel and waits until it leaves the modal state; returns the
    // result. The caller owns the panel.
    int runModal (juce::Rectangle<int> area);
    // show() with an empty area on the message thread; waits until it ran.
    void showOnMessageThread();

    // Store the result (the first form) and leave the modal state with it
    // (0 for the second).
    void close (int newResult);
    void close();
    void setCloseOnDoubleClick (bool shouldClose) noexcept { closeOnDoubleClick = shouldClose; }
    // Stops listening to the anchor and marks the panel as closing; returns
    // whether it was marked before.
    bool detachFromAnchor();

    bool isModalPanel() const noexcept { return modal; }
    // Shown by showModal() or modal, and not closed yet.
    bool isUp() const;
    // The component behind a panel that is modal over its owner, or null.
    juce::Component* getBlocker() const noexcept { return blocker.get(); }
    bool isClosing() const noexcept { return closing.load() != 0; }
    juce::Component* getAnchor() const noexcept { return anchor.get(); }
    juce::Component* getOwner() const noexcept { return owner.get(); }
    juce::Rectangle<int> getInitialBounds() const noexcept { return initialBounds; }
    const DropShadowFX& getShadow() const noexcept { return shadow; }

    // juce::Component
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void broughtToFront() override;
    bool canModalEventBeSentToComponent (const juce::Component*) override { return false; }
    void inputAttemptWhenModal() override;

    // juce::ComponentListener (the anchor)
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

protected:
    // Removes the panel for good: ends the modal loop of a runModal() panel,
    // deletes any other panel.
    void dismiss();
    // Leaves whichever modal state the panel is in with the result.
    void leaveModalState (int newResult);

    juce::WeakReference<juce::Component> owner;
    int result = 0;
    DropShadowFX shadow;
    // Owned until it is handed to the modal framework.
    juce::ModalComponentManager::Callback* modalCallback = nullptr;
    bool dismissOnOutsideClick = false;
    bool modal = false;
    bool runsModalLoop = false;
    bool shownModal = false; // set by showModal
    bool closeOnDoubleClick = false;
    juce::Point<int> dragStart;
    juce::Rectangle<int> initialBounds;
    juce::WeakReference<juce::Component> anchor;
    std::atomic<int> closing { 0 };

private:
    class Blocker;
    void blockOwner (juce::Component& ownerComponent);
    void finishModalOverOwner (int newResult);
    void postCallbacks (int newResult, Panel* toDelete);

    juce::WeakReference<juce::Component> listenedAnchor;
    std::unique_ptr<juce::Component> blocker;
    juce::OwnedArray<juce::ModalComponentManager::Callback> callbacks; // of a panel modal over its owner
    bool modalOverOwner = false; // up, with the blocker behind it

    JUCE_DECLARE_NON_COPYABLE (Panel)
};
} // namespace vantrel
