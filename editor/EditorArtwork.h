// The editor's embedded artwork, decoded from the plug-in's binary data.
// Each call decodes a fresh image; data that cannot be decoded gives an
// invalid (null) image. Message thread only.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantrel::melvane::EditorArtwork
{
// Learn-key animation: 62 frames of 180 x 42 stacked top to bottom.
constexpr int learnKeyFrameCount = 62;
juce::Image loadLearnKeyStrip();

// Product logo, 140 x 56.
juce::Image loadProductLogo();

// Round cancel and apply buttons, 66 x 66.
juce::Image loadCancelImage();
juce::Image loadApplyImage();

// Microtuning icon, 36 x 36; only its alpha channel is used (a mask drawn
// in the current colour).
juce::Image loadMicrotuningIcon();
} // namespace vantrel::melvane::EditorArtwork
