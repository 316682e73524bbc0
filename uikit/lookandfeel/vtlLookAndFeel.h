// The toolkit's base look-and-feel: the embedded Roboto faces, the dark
// colour scheme, popup menus, buttons, text editors and combo boxes, and the
// painting shared by panels, dialogs and the about box. Message thread only
// (like all drawing); its construction may happen on any thread.
#pragma once

#include "uikit/components/ImageSequence.h"
#include "uikit/components/UnityBackgroundComponent.h"
#include "uikit/lookandfeel/PopupParent.h"
#include "uikit/lookandfeel/ProductInformation.h"
#include "uikit/lookandfeel/RobotoTypefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vantrel
{
class vtlLookAndFeel : public juce::LookAndFeel_V3,
                       public UnityBackgroundComponent::vtlLookAndFeelMethods
{
public:
    enum ColourIds
    {
        backgroundColourId = 0xfee
    };

    // Dialog types and their icons.
    enum DialogType
    {
        informationDialog = 0,
        warningDialog = 1,
        errorDialog = 2
    };

    vtlLookAndFeel();
    ~vtlLookAndFeel() override;

    // Extension points for derived look-and-feels; the base offers nothing.
    virtual juce::BorderSize<int> getExtraPanelMargins() { return {}; }
    virtual void refreshStyle() {}

    ProductInformation getProductInformation() const { return productInformation; }
    void setProductInformation (ProductInformation information) { productInformation = std::move (information); }
    void setLogoAnimation (ImageSequence* sequence);
    void setLogoAnimation (std::unique_ptr<ImageSequence> sequence) { setLogoAnimation (sequence.release()); }
    ImageSequence* getLogoAnimation() const noexcept { return logoAnimation.get(); }
    juce::TextLayout* getBuildInformationLayout();
    const juce::Drawable* getLogo() const noexcept { return logo.get(); }

    // Framework overrides.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawUnityBackground (juce::Graphics& g, UnityBackgroundComponent& component, bool drawVersionLine) override;

    // Painting shared by panels and dialogs.
    void drawPanelBackground (juce::Graphics& g, int width, int height);
    void drawPanelOutline (juce::Graphics& g, int width, int height);
    void drawPanel (juce::Graphics& g, juce::Component& component);
    void drawControlOutline (juce::Graphics& g, juce::Component& component, bool highlighted, bool down);
    static juce::Colour getOutlineColour (bool down, bool highlighted);
    void drawInnerShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);
    static juce::Path createRoundedRectangle (juce::Rectangle<float> area, float cornerSize);
    static juce::Path createRoundedRectangle (juce::Rectangle<float> area);

    // Dialogs: the title with the type's icon beside it (returns the title's
    // rectangle), the icon of a type and the text area beside the icon.
    juce::Rectangle<float> drawDialogTitle (juce::Graphics& g, juce::Component& dialog, int dialogType,
                                            const juce::AttributedString& title);
    juce::Image getDialogIcon (int dialogType) const;
    juce::Rectangle<int> getDialogTextArea (const juce::Component& dialog, int dialogType) const;

    // Geometry of drawDialogTitle for a dialog size, icon and title height.
    struct DialogTitleGeometry
    {
        juce::Point<float> iconPosition;
        juce::Rectangle<float> titleArea;
    };
    static DialogTitleGeometry getDialogTitleGeometry (int width, int height, const juce::Image& icon, float titleHeight);
    static float getDialogTitleMaxWidth (int width, const juce::Image& icon);

    // The typefaces (shared, one decoded set per process) and the fonts the
    // about background reads.
    juce::Typeface::Ptr thinTypeface, lightTypeface, regularTypeface, mediumTypeface, boldTypeface;
    juce::Font lightFont, mediumFont;

private:
    RobotoTypefaces::Ptr roboto;
    std::unique_ptr<juce::TextLayout> buildInformation;
    std::unique_ptr<ImageSequence> logoAnimation;
    std::unique_ptr<juce::Drawable> logo;
    ProductInformation productInformation;
    juce::Image informationIcon, warningIcon, errorIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (vtlLookAndFeel)
};

// The two-part product name: the leading text, then the name split at its
// first capital letter into a light and a medium run.
juce::TextLayout createProductNameText (const juce::String& leadingText, const juce::String& productName);

// Index of the first upper-case character (the length when there is none).
int findFirstCapital (const juce::String& text);

// Decodes PNG data; data that cannot be decoded gives an invalid image.
juce::Image loadPngImage (const void* data, size_t size);
} // namespace vantrel
