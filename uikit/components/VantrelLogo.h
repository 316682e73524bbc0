// The maker's logo: the embedded artwork as a drawable, and a component
// that shows a drawable fitted into its bounds. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vantrel
{
// The logo drawable with its "bubbles" and "vantrel" elements recoloured
// (only the fills' colours are used). Null if the artwork does not parse.
std::unique_ptr<juce::Drawable> createLogoDrawable (const juce::FillType& bubblesFill,
                                                    const juce::FillType& vantrelFill);

// Parses an SVG document text; null when it is not a valid document.
std::unique_ptr<juce::Drawable> parseSvgDrawable (const juce::String& svgText);

class VantrelLogo : public juce::Component
{
public:
    explicit VantrelLogo (std::unique_ptr<juce::Drawable> drawable);
    ~VantrelLogo() override;

    juce::Drawable* getDrawable() const noexcept { return drawable.get(); }
    void resized() override;

private:
    std::unique_ptr<juce::Drawable> drawable;
};
} // namespace vantrel
