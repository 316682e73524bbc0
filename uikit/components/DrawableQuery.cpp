/*
 * Finds drawables in a drawable tree by a list of patterns, one per level, and uses that search to
 * recolour shapes and to add shadows behind paths. A pattern names an element by component ID, by
 * "{name}" or by "[type]". A leading "!" negates it, "*" matches any child and "**" matches at any
 * depth.
 */
#include "uikit/components/DrawableQuery.h"

#include "uikit/components/BlurredPath.h"

namespace vantrel
{
juce::String getTypePattern (const std::type_info& type)
{
    return "[" + juce::String (type.name()) + "]";
}

juce::String getDrawableDescriptor (const juce::Drawable& element, DrawableDescriptorForm form)
{
    switch (form)
    {
        // typeid of a reference to a polymorphic class gives the dynamic type, so a type pattern
        // matches only that exact class and not its bases.
        case DrawableDescriptorForm::type: return getTypePattern (typeid (element));
        case DrawableDescriptorForm::name: return "{" + element.getName() + "}";
        case DrawableDescriptorForm::id:   return element.getComponentID();
        case DrawableDescriptorForm::automatic:
        default:
            if (element.getComponentID().isNotEmpty())
                return element.getComponentID();
            if (element.getName().isNotEmpty())
                return getDrawableDescriptor (element, DrawableDescriptorForm::name);
            return getDrawableDescriptor (element, DrawableDescriptorForm::type);
    }
}

DrawableDescriptorForm getPatternForm (const juce::String& pattern)
{
    const auto p = pattern.trimCharactersAtStart ("!");
    if (p.startsWithChar ('['))
        return DrawableDescriptorForm::type;
    if (p.startsWithChar ('{'))
        return DrawableDescriptorForm::name;
    return DrawableDescriptorForm::id;
}

bool matchesPattern (const juce::String& pattern, const juce::Drawable& element)
{
    if (pattern.isEmpty())
        return false;
    if (pattern == "*" || pattern == "**")
        return true;
    if (pattern.startsWithChar ('!'))
    {
        const auto q = pattern.trimCharactersAtStart ("!");
        // A negated pattern matches every element whose descriptor in that form differs, including
        // one with no ID or name.
        return getDrawableDescriptor (element, getPatternForm (q)) != q;
    }
    return getDrawableDescriptor (element, getPatternForm (pattern)) == pattern;
}

juce::Array<juce::Drawable*> findMatchingChildren (const juce::String& pattern, const juce::Drawable& element)
{
    juce::Array<juce::Drawable*> result;
    for (auto* child : element.getChildren())
        if (auto* d = dynamic_cast<juce::Drawable*> (child))
            if (matchesPattern (pattern, *d))
                result.add (d);
    return result;
}

juce::Array<juce::Drawable*> findDrawables (const juce::StringArray& segments, juce::Drawable& start)
{
    juce::Array<juce::Drawable*> result;
    if (segments.isEmpty())
    {
        result.add (&start);
        return result;
    }

    auto matching = findMatchingChildren (segments[0], start);
    juce::StringArray rest (segments);
    rest.remove (0);

    // For an ordinary segment, the rest of the list is applied beneath each matching child.
    if (segments[0] != "**")
    {
        for (auto* m : matching)
            result.addArray (findDrawables (rest, *m));
        return result;
    }

    // A trailing "**" collects every descendant: each child, plus everything under it recursively.
    if (segments.size() == 1)
    {
        result.addArray (matching);
        for (auto* m : matching)
            result.addArray (findDrawables (segments, *m));
        return result;
    }

    // Children that match the segment after "**" are not searched deeper, so for {"**", "[T]"},
    // with child A of type T holding B of type T, only A is returned.
    const auto direct = findMatchingChildren (segments[1], start);
    matching.removeValuesIn (direct);
    if (segments.size() == 2)
    {
        result.addArray (direct);
    }
    else
    {
        juce::StringArray afterNext (rest);
        afterNext.remove (0);
        for (auto* n : direct)
            result.addArray (findDrawables (afterNext, *n));
    }
    // The other children keep the whole list, "**" included, one level further down.
    for (auto* m : matching)
        result.addArray (findDrawables (segments, *m));
    return result;
}

void setDrawableColour (juce::Drawable& root, juce::Colour colour)
{
    juce::Array<juce::Drawable*> collected;
    // The root itself is coloured when it is a shape, because findDrawables looks only at
    // descendants.
    if (dynamic_cast<juce::DrawableShape*> (&root) != nullptr)
        collected.add (&root);
    collected.addArray (findDrawables ({ "**", getTypePattern<juce::DrawableShape>() }, root));
    // Paths are queried on their own because type patterns compare exact classes, and a path is a
    // shape subclass.
    collected.addArray (findDrawables ({ "**", getTypePattern<juce::DrawablePath>() }, root));

    for (auto* element : collected)
    {
        if (auto* shape = dynamic_cast<juce::DrawableShape*> (element))
        {
            // Only visible fills and strokes are replaced, so an outline with no fill stays
            // unfilled.
            if (! shape->getFill().isInvisible())
                shape->setFill (colour);
            if (! shape->getStrokeFill().isInvisible())
                shape->setStrokeFill (colour);
        }
    }
}

void addDrawableShadows (juce::Drawable& root, const juce::DropShadow& shadow)
{
    if (shadow.colour.getAlpha() == 0)
        return;

    for (auto* element : findDrawables ({ "**", getTypePattern<juce::DrawablePath>() }, root))
    {
        // The type pattern matched this exact class, so the cast holds.
        auto* pathDrawable = static_cast<juce::DrawablePath*> (element);
        auto path = pathDrawable->getPath();
        path.applyTransform (pathDrawable->getTransform());
        auto* blurred = new BlurredPath (path, shadow);
        blurred->setVisible (true);
        // Index 0 puts the shadow behind the root's other children; the list was collected
        // beforehand, so the added shadows are not visited.
        root.addChildComponent (blurred, 0); // the root owns its shadows
    }
}
} // namespace vantrel
