// The box painter of the toolkit: rounded boxes with square corners on
// connected edges, inner edge shadings and a state-dependent outline, plus a
// few static drawing helpers. Message thread only (paint calls).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

namespace vantrel
{
class DrawHelpers
{
public:
    struct Configuration
    {
        struct StateStyle
        {
            juce::Colour fill;
            juce::Colour topShade;
            juce::Colour sideShade;
            juce::Colour outline;
            juce::Colour outlineHighlighted;
            juce::Colour outlineOn;
            float cornerRadius = 0.0f;
            float shadeSize = 0.0f;
            float outlineThickness = 1.0f;
        };

        Configuration();

        StateStyle enabled;
        StateStyle disabled;
    };

    // Pushes a copy of the top configuration; pops it again when it goes
    // (unless only one configuration is left).
    class ScopedConfiguration
    {
    public:
        explicit ScopedConfiguration (DrawHelpers& helpers);
        virtual ~ScopedConfiguration();

        Configuration& getConfiguration();

    private:
        DrawHelpers& helpers;
        JUCE_DECLARE_NON_COPYABLE (ScopedConfiguration)
    };

    // Connected-edge flags (as juce::Button's): a connected edge keeps its
    // corners square and gets no shading.
    enum ConnectedEdge { connectedLeft = 1, connectedRight = 2, connectedTop = 4, connectedBottom = 8 };
    // Shading edges (juce::Justification values).
    enum ShadingEdge { shadeLeft = 1, shadeRight = 2, shadeTop = 8, shadeBottom = 16 };

    explicit DrawHelpers (const Configuration& configuration = Configuration());

    void pushConfiguration();
    void popConfiguration();
    int getStackSize() const noexcept { return (int) stack.size(); }

    Configuration& getConfiguration();
    const Configuration& getConfiguration() const;
    Configuration::StateStyle getStateStyle (bool enabled) const;
    juce::Colour getOutlineColour (bool on, bool highlighted, bool enabled) const;

    juce::Path createBoxPath (juce::Rectangle<float> area, int connectedEdges, bool enabled) const;
    juce::Path createBoxPath (juce::Rectangle<float> area, bool curveTopLeft, bool curveTopRight,
                              bool curveBottomLeft, bool curveBottomRight, bool enabled) const;

    void drawBox (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool highlighted,
                  bool enabled, int connectedEdges) const;
    void drawBox (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool highlighted,
                  int connectedEdges) const;
    void drawOutline (juce::Graphics& g, juce::Path path, bool on, bool highlighted, bool enabled) const;
    void drawEdgeShading (juce::Graphics& g, const juce::Path& path, int edge, bool enabled) const;
    void drawEdgeShadings (juce::Graphics& g, const juce::Path& path, bool enabled) const;
    void fillPath (juce::Graphics& g, const juce::Path& path, bool enabled) const;

    // Static helpers that need no configuration.
    static void fillButtonShape (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius,
                                 float outlineThickness, const juce::FillType& fill,
                                 const juce::FillType& outlineFill, float shadowSize,
                                 juce::Colour shadowColour);
    static void strokeInsideBounds (juce::Graphics& g, juce::Path path, const juce::FillType& fill,
                                    float thickness);
    static void fillEdgeGradient (juce::Graphics& g, const juce::Path& path, int edge, float size,
                                  juce::Colour colour);
    static juce::Path createTextPath (const juce::String& text, juce::Font font,
                                      juce::Rectangle<float> area, int justification);
    static juce::Path createRoundedRectanglePath (juce::Rectangle<float> area, float cornerRadius);
    static void drawImageCentred (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area);
    static void drawImageWithin (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area,
                                 juce::RectanglePlacement placement);
    static void drawTriangle (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                              float scale, float height, bool pointDown);

    // The rectangle drawImageCentred draws into: the image bounds halved
    // until they fit the area, centred in it.
    static juce::Rectangle<int> getCentredImageArea (const juce::Image& image, juce::Rectangle<int> area);

private:
    const Configuration::StateStyle& style (bool enabled) const;

    std::deque<Configuration> stack;
};

// The first colour of the list that the component itself or its
// look-and-feel specifies, else the fallback.
juce::Colour findFirstSpecifiedColour (juce::Component::SafePointer<juce::Component> component,
                                       const juce::Array<int>& colourIds, juce::Colour fallback);
} // namespace vantrel
