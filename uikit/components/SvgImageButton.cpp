/*
 * Turns the SVG texts in Images into drawables, recolours them from colour IDs looked up through
 * the component hierarchy, adds the shadows and hands them to DrawableButton. updateImages runs on
 * construction, on setImageTexts and on every colour or look-and-feel change, so the artwork
 * follows the current colours. getImageBounds keeps the current image at its natural size and only
 * moves it by the justification, instead of using the drawable button's own fitting.
 */
#include "uikit/components/SvgImageButton.h"

#include "uikit/components/DrawableQuery.h"
#include "uikit/components/VantrelLogo.h"

namespace vantrel
{
SvgImageButton::SvgImageButton (const juce::String& name, const Images& imgs,
                                juce::DrawableButton::ButtonStyle style)
    : juce::DrawableButton (name, style), images (imgs)
{
    updateImages();
}

void SvgImageButton::setImageTexts (const Images& imgs)
{
    images = imgs;
    updateImages();
}

void SvgImageButton::updateImages()
{
    // Gives null when the text is empty or is not an SVG document; a negative colour ID keeps the
    // artwork's own colours.
    const auto make = [this] (const juce::String& svg, int colourId) -> std::unique_ptr<juce::Drawable>
    {
        auto drawable = parseSvgDrawable (svg);
        if (drawable == nullptr)
            return nullptr;
        if (colourId >= 0)
            setDrawableColour (*drawable, findColour (colourId, true));
        addDrawableShadows (*drawable, images.shadow);
        return drawable;
    };

    auto off = make (images.offImageSvg, images.offColourId);
    if (off == nullptr) // absent or unreadable: an empty image keeps the button valid
        off = std::make_unique<juce::DrawableComposite>();
    const auto on = make (images.onImageSvg, images.onColourId);

    // With an on image, onImageOnHover also shows it on hover and press. Otherwise it is passed as
    // the fifth argument, the normal image for the on toggle state, so it appears only while the
    // button is on. With no on text, only the off image is set.
    if (images.onImageSvg.isNotEmpty())
    {
        if (images.onImageOnHover)
            setImages (off.get(), on.get(), on.get());
        else
            setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    }
    else
    {
        setImages (off.get());
    }
}

juce::Rectangle<float> SvgImageButton::placeImage (juce::Rectangle<float> natural, int justification,
                                                   float i, float width, float height)
{
    const float x0 = natural.getX(), y0 = natural.getY(), w0 = natural.getWidth(), h0 = natural.getHeight();
    const float iw = juce::jmax (width - 2.0f * i, 0.0f);
    const float ih = juce::jmax (height - 2.0f * i, 0.0f);
    const auto trunc = [] (float v) { return std::trunc (v); };
    // centredTop shifts the natural top so the image's centre meets the inner area's centre, and
    // the shift is truncated. With indent 2, height 40, y0 0 and h0 10, ih is 36 and the shift is
    // trunc(2 + 18 - 5) = 15.
    const float centredTop = y0 + trunc (i + ih / 2.0f - (y0 + h0 / 2.0f));

    float left = x0, top = y0;
    switch (justification)
    {
        // The corner cases set the position directly from the indent and the inner size. iw and ih
        // are clamped at zero, so a button smaller than twice the indent gets no negative room.
        case juce::Justification::topLeft:      left = i;               top = i;               break;
        case juce::Justification::topRight:     left = i + iw - w0;     top = i;               break;
        case juce::Justification::bottomLeft:   left = i;               top = i + ih - h0;     break;
        case juce::Justification::bottomRight:  left = i + iw - w0;     top = i + ih - h0;     break;
        case juce::Justification::centredLeft:  left = x0 + trunc (i - x0);  top = centredTop; break;
        case juce::Justification::centredRight: left = x0 + trunc (iw - w0); top = centredTop; break;
        case juce::Justification::centred:
            left = x0 + trunc (i + iw / 2.0f - (x0 + w0 / 2.0f));
            top = centredTop;
            break;
        // Any other justification keeps the drawable's own position.
        default: break;
    }
    return { left, top, w0, h0 };
}

juce::Rectangle<float> SvgImageButton::getImageBounds() const
{
    auto* image = getCurrentImage();
    if (image == nullptr)
        return juce::DrawableButton::getImageBounds();
    return placeImage (image->getDrawableBounds(), images.imageJustification, (float) getEdgeIndent(),
                       (float) getWidth(), (float) getHeight());
}

void SvgImageButton::colourChanged()
{
    // The base class handles the change first; the images are then rebuilt so the recoloured
    // artwork takes on the new colour values.
    juce::DrawableButton::colourChanged();
    updateImages();
}

void SvgImageButton::lookAndFeelChanged()
{
    juce::DrawableButton::lookAndFeelChanged();
    // A new look-and-feel may map the colour IDs to other colours, so the images are rebuilt.
    updateImages();
}
} // namespace vantrel
