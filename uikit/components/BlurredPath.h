// A drawable that paints the soft shadow of a path (not the path itself).
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class BlurredPath : public juce::Drawable
{
public:
    BlurredPath (const juce::Path& path, const juce::DropShadow& shadow);
    BlurredPath (const juce::Path& path, const juce::Path& shadowPath, const juce::DropShadow& shadow);

    void paint (juce::Graphics& g) override;
    juce::Rectangle<float> getDrawableBounds() const override;
    juce::Path getOutlineAsPath() const override;
    std::unique_ptr<juce::Drawable> createCopy() const override;

    const juce::DropShadow& getShadow() const noexcept { return shadow; }

private:
    void updateBounds();

    juce::Path path;
    juce::Path shadowPath; // path moved so that its bounds start at (0, 0)
    juce::DropShadow shadow;
};
} // namespace vantrel
