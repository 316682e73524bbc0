// Look-and-feels that give the framework's standard widgets the toolkit's
// box look (DrawHelpers). Each owns its own copy of the painter; each is made
// for one widget and owned by it (setOwnedLookAndFeel). Message thread only.
#pragma once

#include "uikit/lookandfeel/DrawHelpers.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
// Lightening and darkening by the toolkit's factor: each of red, green and
// blue becomes 255 - (255 - c) x 0.71428573 (lighten) or c x 0.71428573
// (darken), truncated; alpha is kept.
juce::Colour lightenColour (juce::Colour colour);
juce::Colour darkenColour (juce::Colour colour);

class DrawHelperLookAndFeel : public vtlLookAndFeel
{
public:
    explicit DrawHelperLookAndFeel (const DrawHelpers& helpers);
    ~DrawHelperLookAndFeel() override;

    DrawHelpers& getDrawHelpers() noexcept { return drawHelpers; }
    const DrawHelpers& getDrawHelpers() const noexcept { return drawHelpers; }

protected:
    // The box of a component: drawBox over (0, 0, width, height).
    void drawComponentBox (juce::Graphics& g, const juce::Component& c, bool on, bool highlighted,
                           int connectedEdges) const;

    DrawHelpers drawHelpers;
};

// Text buttons.
class ButtonLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit ButtonLookAndFeel (const DrawHelpers& helpers) : DrawHelperLookAndFeel (helpers) {}

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                               bool highlighted, bool down) override;
};

// The text editors of labels, with an optional text drawn behind the
// editor's content.
class TextEditorLookAndFeel : public DrawHelperLookAndFeel
{
public:
    TextEditorLookAndFeel (const DrawHelpers& helpers, juce::String backgroundText);

    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    const juce::String& getBackgroundText() const noexcept { return backgroundText; }

private:
    juce::String backgroundText;
};

// The two joined icon buttons beside the product information: the left one
// (connected on its right) shows a gear, the right one a question mark.
class ProductInformationLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit ProductInformationLookAndFeel (const DrawHelpers& helpers);

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                               bool highlighted, bool down) override;

    // The icon a button with these connected edges shows (invalid: none).
    juce::Image getIconForEdges (int connectedEdges) const;

    juce::Image preferencesIcon, helpIcon;
};

// A text editor and a button joined on the button's left edge.
class TextEditorWithButtonLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit TextEditorWithButtonLookAndFeel (const DrawHelpers& helpers) : DrawHelperLookAndFeel (helpers) {}

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                               bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
};
} // namespace vantrel
