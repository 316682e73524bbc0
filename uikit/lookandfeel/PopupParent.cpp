/*
 * Chooses the parent and direction for a combo box's popup menu. When asked, it builds a
 * HiddenLayer inside the host, sized by getPopupLayerBounds, and parents the menu to it. Otherwise
 * the menu is parented to the host, or to the box's top-level component when there is no host. The
 * layer watches its children and deletes itself after the last one is deleted or when the host
 * goes. The preferred direction points toward the top-level component's centre.
 */
#include "uikit/lookandfeel/PopupParent.h"

namespace vantrel
{
namespace
{
// A transparent layer that hosts the popup window. It watches its
// children and deletes itself (asynchronously) once the last of them, the
// popup window, has been deleted; it also goes when its host goes.
class HiddenLayer : public juce::Component,
                    private juce::ComponentListener
{
public:
    explicit HiddenLayer (juce::Component& hostComponent) : host (&hostComponent)
    {
        setComponentID ("HiddenLayer");
        setAlwaysOnTop (true);
        // The layer lets clicks on itself pass to the host; only its children, the popup, receive
        // them.
        setInterceptsMouseClicks (false, true);
        setVisible (true);
        hostComponent.addChildComponent (this);
        hostComponent.addComponentListener (this);
    }

    ~HiddenLayer() override
    {
        for (auto* child : watched)
            child->removeComponentListener (this);
        if (host != nullptr)
            host->removeComponentListener (this);
    }

    // Each newly added child gets this listener once, so its deletion reaches
    // componentBeingDeleted.
    void childrenChanged() override
    {
        for (auto* child : getChildren())
        {
            if (! watched.contains (child))
            {
                watched.add (child);
                child->addComponentListener (this);
            }
        }
    }

private:
    void componentBeingDeleted (juce::Component& component) override
    {
        if (&component == host)
        {
            host = nullptr;
            postDeletion();
            return;
        }
        watched.removeAllInstancesOf (&component);
        if (watched.isEmpty())
            postDeletion();
    }

    // Deletion waits for the message loop because this runs inside a deletion callback. The
    // SafePointer makes a second posting, such as host and child both going, find null and do
    // nothing.
    void postDeletion()
    {
        juce::Component::SafePointer<HiddenLayer> self (this);
        juce::MessageManager::callAsync ([self]
        {
            if (auto* layer = self.getComponent())
                delete layer;
        });
    }

    juce::Component* host;
    juce::Array<juce::Component*> watched;
};
} // namespace

// Example: host 400x300, box (10, 200, 100, 20), border 4. Here below = 80 < 200, so area = (0, 0,
// 400, 220), grown to (-4, -4, 408, 228). A box at y 50 gives below = 230 and area (0, 70, 400,
// 230). Equal room goes below.
juce::Rectangle<int> getPopupLayerBounds (juce::Rectangle<int> host, juce::Rectangle<int> r, int b)
{
    const int w = host.getWidth(), h = host.getHeight();
    const int below = h - r.getY() - r.getHeight();
    juce::Rectangle<int> area;
    if (r.getY() > below)
        area = { 0, 0, w, juce::jmax (r.getY() + r.getHeight(), 0) };
    else
        area = { 0, r.getY() + r.getHeight(), w, juce::jmax (h - r.getY() - r.getHeight(), 0) };
    return { area.getX() - b, area.getY() - b, juce::jmax (area.getWidth() + 2 * b, 0),
             juce::jmax (area.getHeight() + 2 * b, 0) };
}

juce::PopupMenu::Options adjustPopupMenuOptions (juce::PopupMenu::Options options, juce::Component& box,
                                                 PopupParent parent)
{
    if (parent.useHiddenLayer && parent.component != nullptr)
    {
        auto* layer = new HiddenLayer (*parent.component);
        const auto boxInHost = parent.component->getLocalArea (nullptr, box.getScreenBounds());
        layer->setBounds (getPopupLayerBounds (parent.component->getLocalBounds(), boxInHost,
                                               box.getLookAndFeel().getPopupMenuBorderSize()));
        options = options.withParentComponent (layer);
    }
    else
    {
        options = options.withParentComponent (parent.component);
    }

    auto* top = box.getTopLevelComponent();
    const auto centreY = [] (juce::Rectangle<int> r) { return r.getY() + r.getHeight() / 2; };
    // Downwards when the box's centre is at or above the top-level component's centre.
    const bool downwards = centreY (top->getScreenBounds()) >= centreY (box.getScreenBounds());
    options = options.withPreferredPopupDirection (downwards ? juce::PopupMenu::Options::PopupDirection::downwards
                                                             : juce::PopupMenu::Options::PopupDirection::upwards);

    if (options.getParentComponent() == nullptr)
        options = options.withParentComponent (top);
    return options;
}
} // namespace vantrel
