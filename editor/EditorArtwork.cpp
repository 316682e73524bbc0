/*
 * Decodes the editor's embedded PNG images from the plug-in's binary data, one function per image,
 * each passing the data and its size to loadPngImage. Nothing is cached, so a caller that draws an
 * image often should keep the returned copy.
 */
#include "editor/EditorArtwork.h"

#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <MelvaneBinaryData.h>

namespace vantrel::melvane::EditorArtwork
{
juce::Image loadLearnKeyStrip()
{
    return loadPngImage (MelvaneBinaryData::learnkey_animation_png, (size_t) MelvaneBinaryData::learnkey_animation_pngSize);
}

juce::Image loadProductLogo()
{
    return loadPngImage (MelvaneBinaryData::product_logo_png, (size_t) MelvaneBinaryData::product_logo_pngSize);
}

juce::Image loadCancelImage()
{
    return loadPngImage (MelvaneBinaryData::cancel_png, (size_t) MelvaneBinaryData::cancel_pngSize);
}

juce::Image loadApplyImage()
{
    return loadPngImage (MelvaneBinaryData::apply_png, (size_t) MelvaneBinaryData::apply_pngSize);
}

juce::Image loadMicrotuningIcon()
{
    return loadPngImage (MelvaneBinaryData::microtuning_icon_png, (size_t) MelvaneBinaryData::microtuning_icon_pngSize);
}
} // namespace vantrel::melvane::EditorArtwork
