/*
 * Parses SVG text into drawables and builds the logo from the embedded artwork, with two named
 * groups of elements recoloured. VantrelLogo shows one owned drawable as a child, refitted on each
 * resize. The destructor detaches the child before the unique_ptr deletes it.
 */
#include "uikit/components/VantrelLogo.h"

#include "uikit/components/DrawableQuery.h"

#include <MelvaneBinaryData.h>

namespace vantrel
{
std::unique_ptr<juce::Drawable> parseSvgDrawable (const juce::String& svgText)
{
    if (svgText.isEmpty())
        return nullptr;
    const auto xml = juce::XmlDocument::parse (svgText);
    // Checking the root tag stops well-formed XML that is not SVG from reaching createFromSVG.
    if (xml == nullptr || ! xml->hasTagName ("svg"))
        return nullptr;
    return juce::Drawable::createFromSVG (*xml);
}

std::unique_ptr<juce::Drawable> createLogoDrawable (const juce::FillType& bubblesFill,
                                                    const juce::FillType& vantrelFill)
{
    auto logo = parseSvgDrawable (juce::String::fromUTF8 (MelvaneBinaryData::logo_svg,
                                                          MelvaneBinaryData::logo_svgSize));
    if (logo == nullptr)
        return nullptr;

    const auto recolour = [&logo] (const juce::String& id, juce::Colour colour)
    {
        // Every child matching the ID is recoloured; if nothing matches, the artwork keeps its own
        // colours.
        for (auto* child : findMatchingChildren (id, *logo))
            setDrawableColour (*child, colour);
    };
    recolour ("vantrel", vantrelFill.colour);
    recolour ("bubbles", bubblesFill.colour);
    return logo;
}

VantrelLogo::VantrelLogo (std::unique_ptr<juce::Drawable> d) : drawable (std::move (d))
{
    // A null drawable gives an empty component, and every later member checks for it.
    if (drawable != nullptr)
        addAndMakeVisible (drawable.get());
}

VantrelLogo::~VantrelLogo()
{
    if (drawable != nullptr)
        removeChildComponent (drawable.get());
}

void VantrelLogo::resized()
{
    if (drawable != nullptr)
        drawable->setTransformToFit (getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
} // namespace vantrel
