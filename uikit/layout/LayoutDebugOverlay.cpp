/*
 * Draws a coloured outline over each visible section of a layout tree and a text box describing
 * the section under the pointer. A timer copies the target's size into the overlay and repaints
 * it. paint walks the tree in pre-order, gives each section a random colour once and reuses it
 * from the colours map, and converts section bounds into overlay coordinates through the root
 * component's position. Once the target component is deleted, the timer stops and the overlay no
 * longer follows it.
 */
#include "uikit/layout/LayoutDebugOverlay.h"

#include <cmath>
#include <functional>

namespace vantrel::Layout
{
namespace
{
// Parents come before their children, so children are drawn over parents, and a later section
// under the pointer takes the hover from an earlier one, such as a child from its parent.
void collectPreOrder (Section& section, juce::Array<Section*>& out)
{
    out.add (&section);
    for (auto* child : section.getChildren())
        collectPreOrder (*child, out);
}

// With maxima set, a value equal to unlimitedSize is printed as ~ instead of its number.
juce::String joinGroup (int a, int b, int c, int d, bool maxima)
{
    auto text = [maxima] (int v) { return maxima && v == unlimitedSize ? juce::String ("~") : juce::String (v); };
    return text (a) + ", " + text (b) + ", " + text (c) + ", " + text (d);
}

// Caps generator values just below 1, so hue and the saturation term stay under their full value.
constexpr float belowOne = 0.9999999f;
} // namespace

LayoutDebugOverlay::LayoutDebugOverlay (Section& rootSection, juce::Component* targetComponent,
                                        const juce::Value& enabledSwitch, int refreshIntervalMs)
    : root (rootSection), target (targetComponent)
{
    enabled.referTo (enabledSwitch);
    // The overlay passes all clicks through to the components beneath it.
    setInterceptsMouseClicks (false, false);
    if (targetComponent != nullptr)
        setBounds (0, 0, targetComponent->getWidth(), targetComponent->getHeight());
    // Clamped to at least 1 ms, so a zero or negative interval still starts the timer.
    startTimer (std::max (1, refreshIntervalMs));
}

LayoutDebugOverlay::~LayoutDebugOverlay()
{
    stopTimer();
}

void LayoutDebugOverlay::timerCallback()
{
    if (auto* t = target.get())
    {
        setBounds (0, 0, t->getWidth(), t->getHeight());
        repaint();
    }
    else
    {
        // The weak reference is null once the target is deleted; the overlay then keeps its last
        // size and stops refreshing.
        stopTimer();
    }
}

juce::Colour LayoutDebugOverlay::colourFromValues (float first, float second)
{
    const float hue = std::min (second, belowOne);
    // Saturation spans 0.5 up to just under 1; e.g. values 0.2 and 0.6 give hue 0.6 and saturation
    // 0.6.
    const float saturation = 0.5f + 0.5f * std::min (first, belowOne);
    return juce::Colour (hue, saturation, 1.0f, (juce::uint8) 255);
}

juce::StringArray LayoutDebugOverlay::describe (const Section& section)
{
    const auto& b = section.getBounds();
    const auto content = section.getContentBounds();
    const auto& c = section.getConstraints();

    juce::StringArray lines;
    lines.add (section.getPath());
    // Second line: position and content size, then min and max widths and heights padded with two
    // zeros to fill joinGroup's four slots, e.g. 10, 20, 300, 40 | min 0, 0, 50, 0 | max 0, 0, ~,
    // ~.
    lines.add (joinGroup (b.getX(), b.getY(), content.getWidth(), content.getHeight(), false)
               + " | min " + joinGroup (0, 0, c.minWidth, c.minHeight, false)
               + " | max " + joinGroup (0, 0, c.maxWidth, c.maxHeight, true));
    return lines;
}

void LayoutDebugOverlay::paint (juce::Graphics& g)
{
    if (! (bool) enabled.getValue())
        return;

    juce::Array<Section*> sections;
    collectPreOrder (root, sections);

    const auto mouse = getMouseXYRelative();

    juce::Point<int> rootOffset;
    if (auto* rootComponent = root.getComponent())
        rootOffset = getLocalPoint (rootComponent, juce::Point<int>());

    // Seeded from the clock, so colours differ between runs; only sections not yet in colours draw
    // from it.
    juce::Random random (juce::Time::currentTimeMillis());
    const Section* hovered = nullptr;
    const auto rootPosition = root.getBounds().getPosition();

    for (auto* section : sections)
    {
        if (section->getEffectiveVisibility() != Visibility::visible)
            continue;

        if (! colours.contains (section))
        {
            const float first = random.nextFloat();
            const float second = random.nextFloat();
            colours.set (section, colourFromValues (first, second));
        }

        const auto content = section->getContentBounds();
        // Section positions are taken relative to the root's position, then moved by the root
        // component's origin in overlay coordinates; e.g. root at (10, 10), section at (30, 50)
        // and rootOffset (5, 0) give (25, 40).
        const auto area = juce::Rectangle<int> (content.getWidth(), content.getHeight())
                              .withPosition (section->getBounds().getPosition() - rootPosition)
                              + rootOffset;
        const bool isHovered = area.contains (mouse);
        if (isHovered)
            hovered = section;

        g.setColour (colours[section]);
        g.drawRect (area, isHovered ? 3 : 1);
    }

    if (hovered == nullptr)
        return;

    const auto lines = describe (*hovered);
    const auto font = g.getCurrentFont();
    float widest = 0.0f;
    for (auto& line : lines)
        widest = std::max (widest, font.getStringWidthFloat (line));

    const int lineHeight = (int) std::ceil (font.getHeight());
    const int boxWidth = (int) std::ceil (widest);
    const int boxHeight = lineHeight * lines.size();

    juce::Rectangle<int> box (mouse.x, mouse.y - boxHeight, boxWidth, boxHeight);
    // The box sits above the pointer and is clamped into the overlay; a box larger than the
    // overlay is pinned at 0.
    box.setX (std::max (0, std::min (box.getX(), getWidth() - boxWidth)));
    box.setY (std::max (0, std::min (box.getY(), getHeight() - boxHeight)));

    g.setColour (juce::Colour (0x80000000));
    g.fillRect (box);
    g.setColour (juce::Colour (0xffffffff));
    // drawSingleLineText takes a baseline, so each line is moved down by the font ascent.
    for (int i = 0; i < lines.size(); ++i)
        g.drawSingleLineText (lines[i], box.getX(),
                              box.getY() + i * lineHeight + (int) std::ceil (font.getAscent()));
}
} // namespace vantrel::Layout
