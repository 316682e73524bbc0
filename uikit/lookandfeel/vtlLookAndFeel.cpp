/*
 * Implements the base look-and-feel: the constructor takes the shared Roboto faces, builds fonts,
 * the logo and the dialog icons from embedded PNG data, and sets the dark colour scheme, after
 * which getTypefaceForFont sends Roboto requests to those faces. The panel, outline and
 * inner-shadow helpers are reused by popup menus, buttons, text editors and dialogs. A dialog
 * title is laid out in two steps: getDialogTitleMaxWidth gives the wrap width, and
 * getDialogTitleGeometry uses the wrapped text's height to place the half-size icon and the title.
 * The build-information layout is built on first request and cached for the about background.
 */
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include "uikit/components/VantrelLogo.h"

#include <MelvaneBinaryData.h>

#ifndef MELVANE_SOURCE_REVISION
 // Used only when the build defines no revision; the value ends up in the build-information line.
 #define MELVANE_SOURCE_REVISION "efe5e06"
#endif

namespace vantrel
{
namespace
{
constexpr juce::uint32 panelColour = 0xff333333;
constexpr juce::uint32 shadeColour = 0xff171817;
constexpr juce::uint32 greyText = 0xff9c9c9c;

// Plug-in builds report the plug-in's own version string; other builds fall back to a fixed one.
juce::String getProductVersionNumbers()
{
#ifdef JucePlugin_VersionString
    return JucePlugin_VersionString;
#else
    return "1.3.5";
#endif
}

// Decided by pointer size: 8-byte pointers report a 64-bit build, any other size a 32-bit one.
const char* getArchitectureName()
{
    return sizeof (void*) == 8 ? "x64" : "x86";
}

// The band comes in as an open three-sided path; its corners are rounded by cornerSize and the
// outline is closed before it is filled with the gradient.
void fillBand (juce::Graphics& g, juce::Path band, float cornerSize, const juce::ColourGradient& gradient)
{
    auto rounded = band.createPathWithRoundedCorners (cornerSize);
    rounded.closeSubPath();
    g.setGradientFill (gradient);
    g.fillPath (rounded);
}
} // namespace

// Null data, zero size and bytes the PNG reader does not recognise all give an invalid image
// instead of failing. The stream reads the caller's buffer without copying it, so the data must
// stay valid during the call.
juce::Image loadPngImage (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    juce::MemoryInputStream stream (data, size, false);
    juce::PNGImageFormat png;
    if (! png.canUnderstand (stream))
        return {};
    // canUnderstand reads the header and moves the stream, so it is rewound before decoding.
    stream.setPosition (0);
    return png.decodeImage (stream);
}

// Counts characters, not bytes: "audioLab" gives 5, and "abc" gives 3, its length, so a later
// substring from that index is empty.
int findFirstCapital (const juce::String& text)
{
    int index = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p, ++index)
        if (juce::CharacterFunctions::isUpperCase (*p))
            return index;
    return index;
}

// For "audioLab" the index is 5, so " audio" is drawn in the light face and "Lab" in the medium
// face, both grey, after the leading text in the brighter colour. The 1000-pixel width and huge
// height leave the layout practically unbounded.
juce::TextLayout createProductNameText (const juce::String& leadingText, const juce::String& productName)
{
    const auto light = createFont ("Roboto", "Light", 17.0f);
    const auto medium = createFont ("Roboto", "Medium", 17.0f);
    const int i = findFirstCapital (productName);

    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (leadingText, medium, juce::Colour (0xfff1f1f1u));
    text.append (" " + productName.substring (0, i), light, juce::Colour (greyText));
    text.append (productName.substring (i), medium, juce::Colour (greyText));

    juce::TextLayout layout;
    layout.createLayout (text, 1000.0f, 10000000.0f);
    return layout;
}

vtlLookAndFeel::vtlLookAndFeel()
    : roboto (RobotoTypefaces::getShared())
{
    thinTypeface = roboto->get (RobotoTypefaces::thin);
    lightTypeface = roboto->get (RobotoTypefaces::light);
    regularTypeface = roboto->get (RobotoTypefaces::regular);
    mediumTypeface = roboto->get (RobotoTypefaces::medium);
    boldTypeface = roboto->get (RobotoTypefaces::bold);

    lightFont = createFont ("Roboto", "Light", 14.0f);
    mediumFont = createFont ("Roboto", "Medium", 14.0f);

    logo = createLogoDrawable (juce::FillType (juce::Colour (0xffffa500u)), juce::FillType (juce::Colour (0xff808080u)));

    informationIcon = loadPngImage (MelvaneBinaryData::information_png, (size_t) MelvaneBinaryData::information_pngSize);
    warningIcon = loadPngImage (MelvaneBinaryData::warning_png, (size_t) MelvaneBinaryData::warning_pngSize);
    errorIcon = loadPngImage (MelvaneBinaryData::error_png, (size_t) MelvaneBinaryData::error_pngSize);

    setColour (backgroundColourId, juce::Colour (0xff363636u));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff363636u));
    setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000u));
    setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0x00000000u));
    setColour (juce::Label::textColourId, juce::Colour (0xffa5d2ffu));
    setColour (juce::Label::outlineColourId, juce::Colour (0x00ffffffu));
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0x00ffffffu));
    setColour (juce::Label::textWhenEditingColourId, juce::Colour (0xffa5d2ffu));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000u));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000u));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00ffffffu));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00ffffffu));

    // Drops typefaces cached before this look-and-feel existed, so later font lookups are resolved
    // again.
    juce::Typeface::clearTypefaceCache();
}

vtlLookAndFeel::~vtlLookAndFeel() = default;

// Takes ownership. Passing the pointer already held does nothing, because resetting to the same
// pointer would delete the object that is still kept; passing null deletes the current animation.
void vtlLookAndFeel::setLogoAnimation (ImageSequence* sequence)
{
    if (sequence == logoAnimation.get())
        return;
    logoAnimation.reset (sequence);
}

// Built once on first call and cached, since version, revision and compilation date cannot change
// while running. The returned pointer stays owned by the look-and-feel.
juce::TextLayout* vtlLookAndFeel::getBuildInformationLayout()
{
    if (buildInformation == nullptr)
    {
        auto font = mediumFont;
        font.setHeight (11.0f);
        const juce::Colour colour (greyText);

        juce::AttributedString text;
        text.append ("Version: " + getProductVersionNumbers() + " (" + MELVANE_SOURCE_REVISION + ")" + " - "
                         + getArchitectureName(),
                     font, colour);
        text.append ("\nDate: " + juce::Time::getCompilationDate().formatted ("%d-%m-%Y"), font, colour);

        buildInformation = std::make_unique<juce::TextLayout>();
        buildInformation->createLayout (text, 1000.0f, 10000000.0f);
    }
    return buildInformation.get();
}

// Only fonts that RobotoTypefaces says it serves are routed here; a style that selectFace maps to
// none of the listed faces gets the regular face.
juce::Typeface::Ptr vtlLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (RobotoTypefaces::servesFont (font))
    {
        juce::Typeface::Ptr chosen;
        switch (RobotoTypefaces::selectFace (font.getTypefaceStyle()))
        {
            case RobotoTypefaces::thin:   chosen = thinTypeface; break;
            case RobotoTypefaces::light:  chosen = lightTypeface; break;
            case RobotoTypefaces::bold:   chosen = boldTypeface; break;
            case RobotoTypefaces::medium: chosen = mediumTypeface; break;
            default:                      chosen = regularTypeface; break;
        }
        // A face that could not be decoded falls back to the framework's
        // choice: the framework must never be handed a null typeface.
        if (chosen != nullptr)
            return chosen;
    }
    return juce::LookAndFeel::getTypefaceForFont (font);
}

void vtlLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    drawPanelBackground (g, width, height);
    drawPanelOutline (g, width, height);
}

// The item is inset by 4 pixels on each side, and widths clamp at zero. For a 200 x 24 area with
// an icon: x = 4, w = 192, h = 16; the icon takes 16, a gap of 4 follows, so the text starts at x
// = 24 with w = 172. Ticked items use the highlighted text colour just like hovered ones.
void vtlLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool, bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                        const juce::String&, const juce::Drawable* icon, const juce::Colour*)
{
    float x = (float) (area.getX() + 4), y = (float) (area.getY() + 4);
    float w = (float) juce::jmax (area.getWidth() - 8, 0);
    const float h = (float) juce::jmax (area.getHeight() - 8, 0);

    g.setColour (findColour ((isHighlighted || isTicked) ? juce::PopupMenu::highlightedTextColourId
                                                         : juce::PopupMenu::textColourId));

    if (icon != nullptr)
    {
        const float s = juce::jmin (w, h);
        icon->drawWithin (g, { x, y, s, h }, juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        w -= s;
        const float gap = juce::jmin (w, 4.0f);
        x += s + gap;
        w -= gap;
    }

    // Separators draw a one-pixel line and no text.
    if (isSeparator)
    {
        if (w > x)
            g.fillRect (juce::Rectangle<float> (x, (float) ((int) h / 2), w - x, 1.0f));
        return;
    }

    g.drawText (text, juce::Rectangle<float> (x, y, w, h), juce::Justification::centredLeft, false);
}

// The supplied background colour is not used: the look is the state-coloured outline plus an inner
// shadow inset by one pixel with corners of 4.
void vtlLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    drawControlOutline (g, button, highlighted, down);
    drawInnerShadow (g, { 1.0f, 1.0f, (float) juce::jmax (button.getWidth() - 2, 0),
                          (float) juce::jmax (button.getHeight() - 2, 0) }, 4.0f);
}

// Same painting as a button; hovering counts as highlighted and the editor is never drawn as
// pressed.
void vtlLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    drawControlOutline (g, editor, editor.isMouseOver (false), false);
    drawInnerShadow (g, { 1.0f, 1.0f, (float) juce::jmax (editor.getWidth() - 2, 0),
                          (float) juce::jmax (editor.getHeight() - 2, 0) }, 4.0f);
}

// Draws nothing, so a combo box shows only its text label and no frame or arrow.
void vtlLookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
{
}

// The font height is 80% of the box height.
juce::Font vtlLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return juce::Font ((float) box.getHeight() * 0.8f);
}

juce::Label* vtlLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    auto* label = new juce::Label();
    label->setBorderSize (juce::BorderSize<int> (0));
    return label;
}

// The label keeps free a strip on the right that is 80% of the height wide. For a 100 x 21 box: h1
// = 20, b = 16, so the label is 84 x 20 at y = 1. jmin keeps the width from going negative on
// narrow boxes.
void vtlLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const int h1 = juce::jmax (box.getHeight() - 1, 0);
    const int b = (int) ((float) h1 * 0.8f);
    label.setBounds (0, 1, box.getWidth() - juce::jmin (box.getWidth(), b), h1);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
}

// The content area is inset 30 pixels left and right and 20 top and bottom; every size is clamped
// to that area so small components draw nothing outside it.
void vtlLookAndFeel::drawUnityBackground (juce::Graphics& g, UnityBackgroundComponent& component, bool drawVersionLine)
{
    const int W = component.getWidth(), H = component.getHeight();
    const float iw = (float) juce::jmax (W - 60, 0);
    const float ih = (float) juce::jmax (H - 40, 0);

    if (logoAnimation != nullptr)
    {
        // The animation sits at the top-right corner at half its frame size.
        const auto b = logoAnimation->getBounds();
        const float aw = juce::jmin (iw, (float) b.getWidth() * 0.5f);
        const float ah = juce::jmax ((float) b.getHeight() * 0.5f, 0.0f);
        logoAnimation->drawFirstImage (g, { iw + 30.0f - aw, 20.0f, aw, ah });
    }

    if (logo != nullptr)
    {
        // The logo sits at the bottom-right corner, raised by one line of mediumFont so it clears
        // the bottom edge, and is at most 101 x 41.
        const float lw = juce::jmin (iw, 101.0f), lh = juce::jmin (ih, 41.0f);
        logo->drawWithin (g, { iw + 30.0f - lw, ih + 20.0f - lh - mediumFont.getHeight(), lw, lh },
                          juce::RectanglePlacement::centred, 1.0f);
    }

    const auto& copyright = component.getCopyright();
    const float ch = juce::jmin (ih, copyright.getHeight());
    copyright.draw (g, { 30.0f, ih + 20.0f - ch, iw, ch });

    const auto& heading = component.getHeading();
    heading.draw (g, { 30.0f, 20.0f, iw, juce::jmin (ih, heading.getHeight()) });

    if (drawVersionLine)
        getBuildInformationLayout()->draw (g, { 30.0f, 75.0f, (float) juce::jmax (W - 60, 0), 25.0f });
}

// Fills the whole component with a rounded rectangle with corners of 6 in the panel colour.
void vtlLookAndFeel::drawPanelBackground (juce::Graphics& g, int width, int height)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (panelColour), 0.0f, 0.0f,
                                             juce::Colour (panelColour), 0.0f, (float) height, false));
    g.fillPath (createRoundedRectangle ({ 0.0f, 0.0f, (float) width, (float) height }, 6.0f));
}

// Inset by half a pixel so the half-pixel stroke stays inside the bounds; the outline runs from
// lighter at the top to darker at the bottom.
void vtlLookAndFeel::drawPanelOutline (juce::Graphics& g, int width, int height)
{
    const auto path = createRoundedRectangle ({ 0.5f, 0.5f, (float) juce::jmax (width - 1, 0),
                                                (float) juce::jmax (height - 1, 0) }, 6.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (panelColour).withBrightness (0.5f), 0.0f, 0.0f,
                                             juce::Colour (panelColour).withBrightness (0.1f), 0.0f, (float) height,
                                             false));
    g.strokePath (path, juce::PathStrokeType (0.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void vtlLookAndFeel::drawPanel (juce::Graphics& g, juce::Component& component)
{
    drawPanelBackground (g, component.getWidth(), component.getHeight());
    drawPanelOutline (g, component.getWidth(), component.getHeight());
}

// Does nothing when the component is too small to give a path or when nothing of the clip is left
// to paint.
void vtlLookAndFeel::drawControlOutline (juce::Graphics& g, juce::Component& component, bool highlighted, bool down)
{
    const auto path = createRoundedRectangle ({ 0.5f, 0.5f, (float) juce::jmax (component.getWidth() - 1, 0),
                                                (float) juce::jmax (component.getHeight() - 1, 0) }, 4.0f);
    if (path.isEmpty() || g.isClipEmpty())
        return;
    g.setColour (getOutlineColour (down, highlighted));
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Pressed wins over highlighted, which wins over the normal grey.
juce::Colour vtlLookAndFeel::getOutlineColour (bool down, bool highlighted)
{
    return juce::Colour (down ? 0xfff1f1f1u : (highlighted ? 0xffa5a5a5u : 0xff666666u));
}

// Three bands give the sunken look: a 5-pixel band along the top fading downward from 60% alpha,
// and 3-pixel bands on the right and left, darkest (20% alpha) at the edge and fading inward. The
// side bands start one pixel below the top and end one pixel above the bottom; c rounds the bands'
// corners.
void vtlLookAndFeel::drawInnerShadow (juce::Graphics& g, juce::Rectangle<float> area, float c)
{
    const float x0 = area.getX() + 0.5f, y0 = area.getY() + 0.5f;
    const float w = juce::jmax (area.getWidth() - 1.0f, 0.0f), h = juce::jmax (area.getHeight() - 1.0f, 0.0f);
    const float right = x0 + w;
    const juce::Colour shade (shadeColour);
    const juce::Colour clear (0x00000000u);

    juce::Path top;
    top.startNewSubPath (x0, y0 + 5.0f);
    top.lineTo (x0, y0);
    top.lineTo (right, y0);
    top.lineTo (right, y0 + 5.0f);
    fillBand (g, top, c, juce::ColourGradient (shade.withAlpha (0.6f), x0, y0, clear, x0, y0 + 5.0f, false));

    const float bandTop = y0 + 1.0f, bandBottom = y0 + h - 1.0f;
    juce::Path rightBand;
    rightBand.startNewSubPath (right - 3.0f, bandTop);
    rightBand.lineTo (right - 3.0f, bandBottom);
    rightBand.lineTo (right, bandBottom);
    rightBand.lineTo (right, bandTop);
    fillBand (g, rightBand, c, juce::ColourGradient (clear, right - 3.0f, 0.0f, shade.withAlpha (0.2f), right, 0.0f, false));

    juce::Path leftBand;
    leftBand.startNewSubPath (x0, bandTop);
    leftBand.lineTo (x0, bandBottom);
    leftBand.lineTo (x0 + 3.0f, bandBottom);
    leftBand.lineTo (x0 + 3.0f, bandTop);
    fillBand (g, leftBand, c, juce::ColourGradient (clear, x0 + 3.0f, 0.0f, shade.withAlpha (0.2f), x0, 0.0f, false));
}

juce::Path vtlLookAndFeel::createRoundedRectangle (juce::Rectangle<float> area, float cornerSize)
{
    juce::Path p;
    p.addRoundedRectangle (area, cornerSize);
    return p;
}

// Uses the same corner size of 6 as the panels.
juce::Path vtlLookAndFeel::createRoundedRectangle (juce::Rectangle<float> area)
{
    return createRoundedRectangle (area, 6.0f);
}

// An unknown type returns an invalid image, so callers lay out the dialog as if it had no icon.
juce::Image vtlLookAndFeel::getDialogIcon (int dialogType) const
{
    switch (dialogType)
    {
        case informationDialog: return informationIcon;
        case warningDialog:     return warningIcon;
        case errorDialog:       return errorIcon;
        default:                return {};
    }
}

// The text starts 23 pixels plus half the icon width from the left. For a 400 x 200 dialog with a
// 64-pixel icon: x = 55, width = 360 - 55 + 20 = 325, height 180, top at 10.
juce::Rectangle<int> vtlLookAndFeel::getDialogTextArea (const juce::Component& dialog, int dialogType) const
{
    const auto icon = getDialogIcon (dialogType);
    const int iconWidth = icon.isValid() ? icon.getWidth() : 0;
    const int x = 23 + iconWidth / 2;
    const int W = dialog.getWidth(), H = dialog.getHeight();
    return { x, 10, juce::jmax (juce::jmax (W - 40, 0) - x + 20, 0), juce::jmax (H - 20, 0) };
}

namespace
{
// Icons are drawn at half scale; the half size is rounded up to whole pixels, and an invalid icon
// gives an empty rectangle.
juce::Rectangle<int> halfIconBounds (const juce::Image& icon)
{
    if (! icon.isValid())
        return {};
    return juce::Rectangle<float> (0.0f, 0.0f, (float) icon.getWidth() * 0.5f, (float) icon.getHeight() * 0.5f)
        .getSmallestIntegerContainer();
}
} // namespace

// For width 400 and a 64-pixel icon: a = 380, half width 32, so the wrap width is 380 - 62 = 318,
// 10 less than the title area that getDialogTitleGeometry returns.
float vtlLookAndFeel::getDialogTitleMaxWidth (int width, const juce::Image& icon)
{
    const int iw2 = halfIconBounds (icon).getWidth();
    const float a = (float) (juce::jmax (width - 40, 0) + 20);
    return juce::jmax (a - (float) (iw2 + 10 + 20), 0.0f);
}

// off is half the difference between the half-icon height and the title height, rounded. The
// taller of the two sits at y = 10 and the shorter is moved down by off, so their centres line up.
// Example: 64-pixel icon (half 32) and a title 20 high give off = 6, the icon at (20, 10) and the
// title at y = 16, 20 high.
vtlLookAndFeel::DialogTitleGeometry vtlLookAndFeel::getDialogTitleGeometry (int width, int height,
                                                                           const juce::Image& icon, float th)
{
    const auto half = halfIconBounds (icon);
    const float iw2 = (float) half.getWidth(), ih2 = (float) half.getHeight();
    const float a = (float) (juce::jmax (width - 40, 0) + 20);
    const float t = (float) juce::jmax (height - 20, 0);
    const float off = (float) juce::roundToInt (std::abs (ih2 * 0.5f - th * 0.5f));
    const float titleWidth = juce::jmax (a - (iw2 + 20.0f), 0.0f);

    DialogTitleGeometry result;
    if (th > ih2)
    {
        result.iconPosition = { 20.0f, 10.0f + off };
        result.titleArea = { iw2 + 20.0f, 10.0f, titleWidth, juce::jmin (t, th) };
    }
    else
    {
        result.iconPosition = { 20.0f, 10.0f };
        result.titleArea = { iw2 + 20.0f, 10.0f + off, titleWidth, juce::jmin (juce::jmax (t - off, 0.0f), th) };
    }
    return result;
}

// The title is wrapped to getDialogTitleMaxWidth first, because the geometry needs the wrapped
// height. The icon is drawn at half scale at the computed position. The returned title area tells
// the caller where the title ends.
juce::Rectangle<float> vtlLookAndFeel::drawDialogTitle (juce::Graphics& g, juce::Component& dialog, int dialogType,
                                                        const juce::AttributedString& title)
{
    const auto icon = getDialogIcon (dialogType);
    juce::TextLayout layout;
    layout.createLayout (title, getDialogTitleMaxWidth (dialog.getWidth(), icon), 10000000.0f);
    const auto geometry = getDialogTitleGeometry (dialog.getWidth(), dialog.getHeight(), icon, layout.getHeight());

    if (icon.isValid() && ! g.isClipEmpty())
        g.drawImageTransformed (icon, juce::AffineTransform::scale (0.5f).translated (geometry.iconPosition));

    layout.draw (g, geometry.titleArea);
    return geometry.titleArea;
}
} // namespace vantrel
