// A list of images that belong together (animation frames, the images of a
// logo) with the union of their bounds and a cycling index. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ImageSequence
{
public:
    ImageSequence() = default;

    // Appends the image (invalid ones too) and grows the bounds by it.
    void add (juce::Image image);
    // The image at the index; an invalid image out of range.
    juce::Image getImage (int index) const;
    int size() const noexcept { return images.size(); }
    // Advances to the next image (wrapping) and returns it; the first call
    // returns the image at index 1. An empty sequence gives an invalid image.
    juce::Image next();
    juce::Rectangle<int> getBounds() const noexcept { return bounds; }
    // The bounds halved (artwork made at twice the display size).
    juce::Rectangle<float> getHalfBounds() const noexcept;
    // The images from index 1 up to (not including) the end index; indices
    // at or beyond the size add invalid images.
    std::unique_ptr<ImageSequence> createSubSequence (int endIndex) const;
    // Draws the first image stretched to fill the area.
    void drawFirstImage (juce::Graphics& g, juce::Rectangle<float> area) const;

private:
    juce::Array<juce::Image> images;
    int current = 0;
    juce::Rectangle<int> bounds;
};
