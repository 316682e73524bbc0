/*
 * Places, shows and closes panels. show() picks an anchor, which is the panel's view or else the
 * first other desktop window, and listens to it so that hiding or deleting the anchor dismisses
 * the panel. It then does one of three things: it covers the owner with a Blocker child (showModal
 * with an owner), it enters the framework's modal state, or it only shows the panel.
 * leaveModalState either hides an owner-blocking panel and posts its callbacks and its deletion to
 * the message loop, or exits the framework's modal state. The closing flag set by detachFromAnchor
 * lets dismiss delete a panel only once.
 */
#include "uikit/components/Panel.h"

#include "uikit/components/BasePeer.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <utility>

namespace vantrel
{
// Covers the owner behind a panel that is modal over it: takes the clicks
// and wheel moves meant for anything else of the owner and draws nothing.
class Panel::Blocker : public juce::Component
{
public:
    explicit Blocker (Panel& p) : panel (p)
    {
        setName ("PanelBlocker");
        setOpaque (false);
        setInterceptsMouseClicks (true, false);
        setWantsKeyboardFocus (false);
    }

    // Any click on the covered owner counts as an attempt to reach past the panel, so
    // inputAttemptWhenModal dismisses it or brings it forward.
    void mouseDown (const juce::MouseEvent&) override { panel.inputAttemptWhenModal(); }
    // Empty bodies stop wheel and magnify events from being passed on to the parent, as the
    // default handlers would.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void mouseMagnify (const juce::MouseEvent&, float) override {}
    // Keeps covering the whole owner when the owner is resized.
    void parentSizeChanged() override
    {
        if (auto* parent = getParentComponent())
            setBounds (parent->getLocalBounds());
    }

private:
    Panel& panel;
};

Panel::Panel (juce::Rectangle<int> bounds, juce::ModalComponentManager::Callback* callback, bool dismiss, bool isModal,
              juce::Component* ownerComponent)
    : owner (ownerComponent),
      shadow (juce::DropShadow (juce::Colour (0x90000000u), 4, {})),
      modalCallback (callback),
      dismissOnOutsideClick (dismiss),
      modal (isModal),
      initialBounds (bounds)
{
    setName ("Panel");
    setBounds (bounds);
    setOpaque (false);
    shadow.setTarget (this);
    // The owner's look-and-feel is used, and paint draws only if it is a vtlLookAndFeel.
    if (ownerComponent != nullptr)
        setLookAndFeel (&ownerComponent->getLookAndFeel());
}

Panel::~Panel()
{
    // Stops listening to the anchor first, so no anchor notification reaches a panel being torn
    // down.
    detachFromAnchor();
    setLookAndFeel (nullptr);
    anchor = nullptr;
    shadow.setTarget (nullptr);
    blocker.reset();
    if (modalOverOwner)
    {
        // Gone while up: the callbacks hear 0 from the message loop, as
        // after a close, but find no panel.
        postCallbacks (0, nullptr);
    }
    // A callback never handed over or called goes with the panel.
    delete std::exchange (modalCallback, nullptr);
}

juce::Component* Panel::getParentPeer()
{
    // A panel with an owner belongs to the main view its owner shows or
    // sits in (a panel over an editor, a dialog over a panel over an
    // editor), else to its owner: when that goes (its editor closes, or the
    // processor goes first), the panel goes too, whichever window the mouse
    // is over.
    if (auto* o = owner.get())
    {
        // Walks from the owner up to the top, checking each level and then its direct children for
        // a BasePeer; the nearest one wins.
        for (auto* c = o; c != nullptr; c = c->getParentComponent())
        {
            if (auto* view = dynamic_cast<BasePeer*> (c))
                return view;
            for (auto* child : c->getChildren())
                if (auto* view = dynamic_cast<BasePeer*> (child))
                    return view;
        }
        // No BasePeer was found at or above the owner, so the owner itself is the view.
        return o;
    }
    juce::Component* none = nullptr;
    return findBasePeer (none);
}

int Panel::getResult() { return result; }

void Panel::show (juce::Rectangle<int> area)
{
    // Recomputed on every show, so a panel shown again follows its current view.
    anchor = getParentPeer();

    auto placeAround = [this] (juce::Point<int> centre, int w, int h)
    { setBounds (centre.x - w / 2, centre.y - h / 2, w, h); };

    auto* ownerComponent = owner.get();
    // For an area of 200 x 100 at (100, 50) and initial bounds of 80 x 40, the centre is (200,
    // 100) and the bounds are (160, 80, 80, 40).
    if (area.getWidth() > 0 && area.getHeight() > 0)
        placeAround ({ area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2 },
                     initialBounds.getWidth(), initialBounds.getHeight());
    else if (ownerComponent != nullptr)
        placeAround ({ ownerComponent->getWidth() / 2, ownerComponent->getHeight() / 2 }, initialBounds.getWidth(),
                     initialBounds.getHeight());
    else if (auto* peerView = getParentPeer())
        placeAround (peerView->getScreenBounds().getCentre(), getWidth(), getHeight());
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (
                 juce::Desktop::getMousePosition(), false))
        placeAround (display->userArea.getCentre(), getWidth(), getHeight());

    resized();

    // With an owner the panel becomes its child and stays above its siblings; without one it
    // becomes its own desktop window.
    if (ownerComponent != nullptr)
    {
        setVisible (true);
        ownerComponent->addChildComponent (this, -1);
        setAlwaysOnTop (true);
    }
    else
    {
        addToDesktop (0);
    }

    if (anchor == nullptr)
    {
        // The first desktop window that is not the panel or its shadow.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* c = desktop.getComponent (i);
            if (c != this && c != shadow.getShadowComponent())
            {
                anchor = c;
                break;
            }
        }
    }

    // The listener moves only when the anchor changes, so showing twice registers it once.
    if (listenedAnchor != anchor)
    {
        if (auto* old = listenedAnchor.get())
            old->removeComponentListener (this);
        listenedAnchor = anchor;
        if (auto* a = anchor.get())
            a->addComponentListener (this);
    }

    // The callback goes to the front of the panel's own list, which postCallbacks runs last. The
    // owner is covered instead of entering the framework's modal state.
    if (shownModal && ownerComponent != nullptr)
    {
        if (auto* callback = std::exchange (modalCallback, nullptr))
            callbacks.insert (0, callback);
        blockOwner (*ownerComponent);
        toFront (true);
    }
    else if (modal || shownModal)
    {
        // Never enters twice. Deletion on exit is asked for only when no runModal loop owns the
        // panel.
        if (! isCurrentlyModal (false))
        {
            // The modal framework owns the callback from here on.
            auto* callback = std::exchange (modalCallback, nullptr);
            enterModalState (true, callback, ! runsModalLoop);
        }
        toFront (true);
    }
    else
    {
        toFront (true);
        setVisible (true);
    }

    if (! juce::JUCEApplicationBase::isStandaloneApp())
        setAlwaysOnTop (true);
}

void Panel::showModal (juce::Rectangle<int> area, juce::ModalComponentManager::Callback* callback)
{
    if (callback != modalCallback)
    {
        // One not handed over yet is replaced.
        delete modalCallback;
        modalCallback = callback;
    }
    shownModal = true;
    show (area);
}

void Panel::blockOwner (juce::Component& ownerComponent)
{
    if (blocker == nullptr)
        blocker = std::make_unique<Blocker> (*this);
    // The blocker sits just behind the panel, which is also an always-on-top child, so it covers
    // every other child of the owner but not the panel.
    ownerComponent.addChildComponent (blocker.get());
    blocker->setBounds (ownerComponent.getLocalBounds());
    blocker->setAlwaysOnTop (true);
    blocker->setVisible (true);
    blocker->toBehind (this);
    modalOverOwner = true;
}

void Panel::finishModalOverOwner (int newResult)
{
    modalOverOwner = false;
    detachFromAnchor();
    blocker.reset();
    setVisible (false);
    // The panel passes itself so that it is deleted after its callbacks have run.
    postCallbacks (newResult, this);
}

void Panel::postCallbacks (int newResult, Panel* toDelete)
{
    // As the modal framework does it: the callbacks, the last attached
    // first, and then the deletion, from the message loop. A panel deleted
    // meanwhile is not deleted again.
    auto pending = std::make_shared<juce::OwnedArray<juce::ModalComponentManager::Callback>>();
    // The swap empties callbacks, so a second close finds nothing to run again.
    pending->swapWith (callbacks);
    const bool posted = juce::MessageManager::callAsync (
        [pending, newResult, self = juce::Component::SafePointer<Panel> (toDelete)]
        {
            for (int i = pending->size(); --i >= 0;)
                pending->getUnchecked (i)->modalStateFinished (newResult);
            delete self.getComponent();
        });
    // With no message loop left to run it, the callbacks go uncalled and
    // the panel goes now.
    if (! posted)
        delete toDelete;
}

juce::ModalComponentManager::Callback* Panel::createFocusRestorer()
{
    // The focused component is captured now, when the callback is made, not when it runs.
    juce::WeakReference<juce::Component> lastFocus (juce::Component::getCurrentlyFocusedComponent());
    return juce::ModalCallbackFunction::create ([lastFocus] (int)
    {
        if (auto* c = lastFocus.get())
            if (c->isShowing() && ! c->isCurrentlyBlockedByAnotherModalComponent())
                c->grabKeyboardFocus();
    });
}

void Panel::attachCallback (juce::ModalComponentManager::Callback* callback)
{
    if (callback == nullptr)
        return;
    // A panel in the framework's modal state hands the callback to the framework. Any other panel
    // keeps it in its own list.
    if (! modalOverOwner && isCurrentlyModal (false))
        juce::ModalComponentManager::getInstance()->attachCallback (this, callback);
    else
        callbacks.add (callback);
}

bool Panel::isUp() const
{
    // A closing panel no longer counts as up, even while it is still in a modal state.
    return ! isClosing() && (modalOverOwner || isCurrentlyModal (false));
}

void Panel::leaveModalState (int newResult)
{
    if (modalOverOwner)
        finishModalOverOwner (newResult);
    else
        exitModalState (newResult);
}

int Panel::runModal (juce::Rectangle<int> area)
{
    // Set before show so that enterModalState does not ask the framework to delete a panel the
    // caller owns.
    runsModalLoop = true;
    show (area);
    // A panel that is already closing returns its stored result without running the loop.
    if (! isClosing())
        runModalLoop();
    return getResult();
}

void Panel::showOnMessageThread()
{
    // Runs show on the message thread and blocks the caller until it returns.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* panel) -> void*
        {
            static_cast<Panel*> (panel)->show ({});
            return nullptr;
        },
        this);
}

void Panel::close (int newResult)
{
    result = newResult;
    leaveModalState (newResult);
}

// Leaves result as it was, so getResult still gives any value stored earlier.
void Panel::close() { leaveModalState (0); }

bool Panel::detachFromAnchor()
{
    if (auto* a = listenedAnchor.get())
        a->removeComponentListener (this);
    listenedAnchor = nullptr;
    // The first call turns closing from 0 to 1 and returns false; every later call returns true.
    return closing.exchange (1) != 0;
}

void Panel::dismiss()
{
    if (runsModalLoop)
    {
        // The caller owns the panel: end its loop instead of deleting it.
        detachFromAnchor();
        result = 0;
        exitModalState (0);
        return;
    }

    // Only the call that first marks the panel as closing deletes it, so an anchor that is hidden
    // and then deleted cannot delete the panel twice.
    if (! detachFromAnchor())
        delete this;
}

void Panel::mouseDown (const juce::MouseEvent& e)
{
    dragStart = e.getEventRelativeTo (this).position.roundToInt();
}

void Panel::mouseDrag (const juce::MouseEvent& e)
{
    if (isClosing())
        return;

    // The event is taken relative to the panel, so subtracting the grab point gives the new
    // top-left in the panel's own coordinates.
    const auto topLeft = e.getEventRelativeTo (this).position.roundToInt() - dragStart;
    auto* parent = getParentComponent();
    // A desktop panel moves in screen coordinates, unclamped.
    if (parent == nullptr)
    {
        setTopLeftPosition (localPointToGlobal (topLeft));
        return;
    }

    const auto p = parent->getLocalPoint (this, topLeft);
    // With a parent 400 wide and a panel 150 wide, x stays within 0..250. A panel wider than its
    // parent goes to 0 and is narrowed to the parent's width.
    const int x = juce::jlimit (0, juce::jmax (0, parent->getWidth() - getWidth()), p.x);
    const int y = juce::jlimit (0, juce::jmax (0, parent->getHeight() - getHeight()), p.y);
    setBounds (x, y, juce::jmin (getWidth(), parent->getWidth()), juce::jmin (getHeight(), parent->getHeight()));
}

void Panel::mouseDoubleClick (const juce::MouseEvent&)
{
    if (closeOnDoubleClick)
        leaveModalState (0);
}

void Panel::paint (juce::Graphics& g)
{
    // Any other look-and-feel draws nothing, which leaves the panel transparent.
    if (auto* lf = dynamic_cast<vtlLookAndFeel*> (&getLookAndFeel()))
    {
        lf->drawPanelBackground (g, getWidth(), getHeight());
        lf->drawPanelOutline (g, getWidth(), getHeight());
    }
}

bool Panel::keyPressed (const juce::KeyPress& key)
{
    // Every key is reported as handled, so none passes on while the panel has focus; Escape closes
    // only a modal panel.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && modal)
        leaveModalState (0);
    return true;
}

void Panel::broughtToFront()
{
    if (! isClosing())
        resized();
}

void Panel::inputAttemptWhenModal()
{
    // A click outside either removes the panel or, when that option is off, brings it forward
    // again.
    if (dismissOnOutsideClick)
    {
        dismiss();
        return;
    }

    // The panel is brought forward only while it is modal over its owner or is the framework's
    // current modal component.
    if (modalOverOwner || juce::Component::getCurrentlyModalComponent() == this)
        toFront (true);
}

void Panel::componentVisibilityChanged (juce::Component& component)
{
    // Only a change that leaves the anchor not showing counts; other visibility changes are
    // ignored.
    if (&component == anchor.get() && ! component.isShowing())
        dismiss();
}

void Panel::componentBeingDeleted (juce::Component& component)
{
    // A deleted component that is neither the anchor nor the listened-to anchor is ignored.
    if (&component != anchor.get() && &component != listenedAnchor.get())
        return;
    dismiss();
}
} // namespace vantrel
