/*
 * Builds the look-and-feels for the editor's segmented view selector, its up and down arrow
 * buttons and its Microtuning button. Each apply call first sets the buttons' connected edges,
 * then gives every button its own look-and-feel instance. The painters read those edges back at
 * paint time, so the edges chosen here decide the box shape and, for the view selector, which icon
 * a button shows. Each look-and-feel starts from its own copy of the editor's drawing
 * configuration, so a change made in one never reaches the others.
 */
#include "editor/ControlStyles.h"

#include "editor/ComponentFactory.h"
#include "editor/EditorArtwork.h"
#include "uikit/components/OwnedObjects.h"
#include "uikit/lookandfeel/DrawHelperLookAndFeel.h"

namespace vantrel::melvane
{
namespace
{
// The button's own bounds with the origin at zero, since painting happens in the button's
// coordinates; as floats for the box and path calls.
juce::Rectangle<float> buttonArea (const juce::Button& button)
{
    return { 0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight() };
}

// Leaves the flags alone when they already match, so applying a style a second time changes
// nothing.
void setEdges (juce::Button& button, int edges)
{
    if (button.getConnectedEdgeFlags() != edges)
        button.setConnectedEdges (edges);
}
} // namespace

void ViewSelectorStyle::apply (juce::Button& simple, juce::Button& normal, juce::Button& advanced)
{
    class ViewSelectorLookAndFeel : public DrawHelperLookAndFeel
    {
    public:
        ViewSelectorLookAndFeel() : DrawHelperLookAndFeel (ComponentFactory::createEditorDrawHelpers()) {}

        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool mouseOver,
                                   bool) override
        {
            const bool on = button.getToggleState();
            const int edges = button.getConnectedEdgeFlags();
            const auto area = buttonArea (button);
            drawHelpers.drawBox (g, area, on, mouseOver, true, edges);

            // Icon inset: for a 50 x 30 button, ix = 9 and iy = 10 (both taken from the width),
            // leaving an inner area of 32 x 10. A button too small for the inset clamps to zero
            // size and draws no icon.
            const float w = area.getWidth(), h = area.getHeight();
            const float ix = 0.18f * w, iy = 0.2f * w;
            const float iw = juce::jmax (0.0f, w - 2.0f * ix), ih = juce::jmax (0.0f, h - 2.0f * iy);

            juce::Array<juce::Rectangle<float>> icon;
            // The icon depends on the edges that apply sets: a button not joined on the left is
            // the first segment, one joined on both sides is the middle, one joined on the left
            // only is the last. Changing the edges in apply therefore changes the icons.
            const bool left = (edges & juce::Button::ConnectedOnLeft) != 0;
            const bool right = (edges & juce::Button::ConnectedOnRight) != 0;
            if (! left)
                icon.add ({ ix + 0.1f * iw, iy, 0.8f * iw, 0.2f * ih }); // simple: one bar
            else if (right)
                icon.add ({ ix + 0.1f * iw, iy, 0.8f * iw, ih }); // normal: one block
            else
            {
                icon.add ({ ix, iy, 0.7f * iw, ih }); // advanced: a block and a side column
                icon.add ({ ix + 0.87f * iw, iy, 0.13f * iw, ih });
            }

            juce::Path path;
            for (const auto& r : icon)
                if (r.getHeight() > 0.0f && r.getWidth() > 0.0f)
                    path.addRectangle (r.getSmallestIntegerContainer().toFloat());
            // The icon uses the outline colour for the same state as the box, so it follows on and
            // hover the same way.
            g.setColour (drawHelpers.getOutlineColour (on, mouseOver, true));
            g.fillPath (path);
        }

        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    };

    setEdges (simple, juce::Button::ConnectedOnRight);
    setEdges (normal, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    setEdges (advanced, juce::Button::ConnectedOnLeft);
    // Each button gets its own instance, owned by that button.
    for (auto* b : { &simple, &normal, &advanced })
        setOwnedLookAndFeel (*b, std::make_unique<ViewSelectorLookAndFeel>());
}

void UpDownButtonsStyle::apply (juce::Button& up, juce::Button& down)
{
    class CustomLookAndFeel : public DrawHelperLookAndFeel
    {
    public:
        CustomLookAndFeel() : DrawHelperLookAndFeel (ComponentFactory::createEditorDrawHelpers())
        {
            // The helpers hold a private copy of the configuration, so the smaller corner radius
            // affects only these buttons.
            drawHelpers.getConfiguration().enabled.cornerRadius -= 1.5f;
        }

        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool mouseOver,
                                   bool) override
        {
            const int edges = button.getConnectedEdgeFlags();
            const auto area = buttonArea (button);
            const auto path = drawHelpers.createBoxPath (area, edges, true);
            // Hover shows the base grey; otherwise its darker shade is used. Both colours are set
            // in apply below.
            g.setColour (button.findColour (mouseOver ? juce::TextButton::buttonOnColourId
                                                      : juce::TextButton::buttonColourId));
            // Filling is skipped when nothing would be painted.
            if (! g.getClipBounds().isEmpty() && ! path.isEmpty())
                g.fillPath (path);

            // The down button is the one connected on top, so that flag turns its triangle the
            // other way.
            DrawHelpers::drawTriangle (g, area, drawHelpers.getConfiguration().enabled.fill, 0.6f, 1.0f,
                                       (edges & juce::Button::ConnectedOnTop) != 0);
        }

        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    };

    // Base grey for both arrow buttons: the normal state is this grey darkened by 0.4, and hover
    // shows it unchanged.
    const juce::Colour base (0xff737373u);
    // Both buttons join on the right and join each other, up at its bottom and down at its top.
    // These edges also set each arrow's direction.
    setEdges (up, juce::Button::ConnectedOnRight | juce::Button::ConnectedOnBottom);
    setEdges (down, juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop);
    for (auto* b : { &up, &down })
    {
        b->setColour (juce::TextButton::buttonColourId, base.darker (0.4f));
        b->setColour (juce::TextButton::buttonOnColourId, base);
        setOwnedLookAndFeel (*b, std::make_unique<CustomLookAndFeel>());
    }
}

void MicrotuningButtonStyle::apply (juce::Button& button)
{
    class MicrotuningButtonLookAndFeel : public DrawHelperLookAndFeel
    {
    public:
        MicrotuningButtonLookAndFeel()
            : DrawHelperLookAndFeel (ComponentFactory::createEditorDrawHelpers()),
              icon (EditorArtwork::loadMicrotuningIcon())
        {
            drawHelpers.getConfiguration().enabled.cornerRadius -= 1.5f;
        }

        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool mouseOver,
                                   bool) override
        {
            DrawHelpers::ScopedConfiguration scoped (drawHelpers);
            const bool on = button.getToggleState();
            // The brighter fill is written to the configuration held by the scoped object, and
            // only in the on state.
            if (on)
            {
                auto& fill = scoped.getConfiguration().enabled.fill;
                fill = fill.brighter (0.2f);
            }
            // On, the box joins its neighbours on both sides; off, only its
            // top-right corner is rounded.
            drawHelpers.drawBox (g, buttonArea (button), on, mouseOver, true, on ? 3 : 9);

            // The icon is a mask in the state's outline colour.
            const int s = (int) (scoped.getConfiguration().enabled.shadeSize * 0.25f);
            // The icon area leaves out a quarter of the shade size at the top. With a shade size
            // of 8, s = 2, so a 40-pixel-high button gives a 38-pixel area starting at y = 2. The
            // jmax keeps the height from going negative.
            g.setColour (drawHelpers.getOutlineColour (on, mouseOver, true));
            DrawHelpers::drawImageCentred (g, icon, { 0, s, button.getWidth(), juce::jmax (0, button.getHeight() - s) });
        }

        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}

    private:
        juce::Image icon;
    };

    setOwnedLookAndFeel (button, std::make_unique<MicrotuningButtonLookAndFeel>());
    // Clicks flip the toggle state that drawButtonBackground reads, so the look changes on each
    // click without a listener.
    button.setClickingTogglesState (true);
}
} // namespace vantrel::melvane
