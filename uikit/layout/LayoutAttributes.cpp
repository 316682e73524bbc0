/*
 * Maps markup attribute names to objects that parse a name's value tokens and write them into a
 * section or into its BasicArranger. A function-local registry owns one object per name. It is
 * filled with the built-in attributes on first lookup and deletes them at program exit;
 * registerAttribute adds or replaces entries after that fill. Each apply reports malformed values
 * through reportMarkupProblem and then stops, falls back to a default or uses what it could parse,
 * returning to the caller in each case.
 */
#include "uikit/layout/LayoutAttributes.h"

#include "uikit/layout/BasicArranger.h"
#include "uikit/layout/MarkupValues.h"
#include "uikit/layout/Section.h"

using vantrel::Layout::BasicArranger;
using vantrel::Layout::Section;

namespace
{
// Problems reported through this helper are flagged as errors; basicArrangerOf reports its problem
// as a warning instead.
void error (const std::string& message, int line) { reportMarkupProblem (message, line, true); }

// Owns every Attribute stored in map: a replaced entry is deleted in store and the rest are
// deleted in the destructor, so each name must hold its own object, as fill does with one new
// object per name.
struct Registry
{
    ~Registry()
    {
        for (auto& entry : map)
            delete entry.second;
    }

    // map[name] inserts a null slot for a new name, and deleting null does nothing; storing the
    // pointer already in the slot keeps it alive instead of deleting the object about to be
    // stored.
    Attribute* store (const std::string& name, Attribute* attribute)
    {
        auto& slot = map[name];
        if (slot != attribute)
            delete slot;
        slot = attribute;
        return attribute;
    }

    // Variants such as minSize and maxSize share an attribute class whose apply picks the setter
    // from the token text, so each name here must match a branch there.
    void fill()
    {
        store ("margin", new MarginAttribute());
        store ("padding", new PaddingAttribute());
        store ("size", new SizeAttribute());
        store ("minSize", new SizeAttribute());
        store ("maxSize", new SizeAttribute());
        store ("relativeSize", new RelativeSizeAttribute());
        store ("minRelativeSize", new RelativeSizeAttribute());
        store ("maxRelativeSize", new RelativeSizeAttribute());
        store ("height", new DimensionAttribute());
        store ("minHeight", new DimensionAttribute());
        store ("maxHeight", new DimensionAttribute());
        store ("width", new DimensionAttribute());
        store ("minWidth", new DimensionAttribute());
        store ("maxWidth", new DimensionAttribute());
        store ("relativeHeight", new RelativeDimensionAttribute());
        store ("minRelativeHeight", new RelativeDimensionAttribute());
        store ("maxRelativeHeight", new RelativeDimensionAttribute());
        store ("relativeWidth", new RelativeDimensionAttribute());
        store ("minRelativeWidth", new RelativeDimensionAttribute());
        store ("maxRelativeWidth", new RelativeDimensionAttribute());
        store ("justification", new JustificationAttribute());
        store ("arrange", new ArrangeAttribute());
        store ("childSpacerSize", new ChildSpacerSizeAttribute());
        store ("childSpacerPlacement", new ChildSpacerPlacementAttribute());
        store ("visibility", new VisibilityAttribute());
    }

    AttributeRegistry map;
};

// Function-local static: built on first call and destroyed at program exit, which deletes the
// stored attributes.
Registry& registry()
{
    static Registry instance;
    return instance;
}

// The first value token, or null after reporting an empty list.
const Token* firstValue (const std::vector<Token>& values, const std::string& countError, int line)
{
    // Two or more values are reported as an error, but the first is still used; only an empty list
    // yields null.
    if (values.size() != 1)
        error (countError, line);
    return values.empty() ? nullptr : &values.front();
}

BasicArranger* basicArrangerOf (Section& section, const Token& name)
{
    // A section with no arranger, or with another arranger type, gives null here, and callers skip
    // the attribute after this warning.
    auto* arranger = dynamic_cast<BasicArranger*> (section.getArranger());
    if (arranger == nullptr)
        reportMarkupProblem ("setting '" + name.text
                                 + "' is only supported if the Section has an arranger of type BasicArranger",
                             name.line, false);
    return arranger;
}
} // namespace

// Fills only while the map is empty, so the built-in set is added once unless the map is emptied
// through the returned reference.
AttributeRegistry& getAttributeRegistry()
{
    auto& r = registry();
    if (r.map.empty())
        r.fill();
    return r.map;
}

Attribute* registerAttribute (const std::string& name, Attribute* attribute)
{
    // Forces the built-in fill first; storing into an empty map would make it non-empty and the
    // built-ins would never be added. A custom entry under a built-in name therefore replaces and
    // deletes the built-in object.
    getAttributeRegistry();
    return registry().store (name, attribute);
}

//==============================================================================
void MarginAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    section.setMargin (parseBorder (values, name.line, name.text));
}

void PaddingAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    section.setPadding (parseBorder (values, name.line, name.text));
}

void SizeAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    // Any name other than minSize and maxSize, which here means size, goes to setSize.
    const auto [w, h] = parsePair<int> (values, name.line, name.text);
    if (name.text == "minSize")
        section.setMinSize (w, h);
    else if (name.text == "maxSize")
        section.setMaxSize (w, h);
    else
        section.setSize (w, h);
}

void RelativeSizeAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    const auto [w, h] = parsePair<float> (values, name.line, name.text);
    if (name.text == "minRelativeSize")
        section.setMinRelativeSize (w, h);
    else if (name.text == "maxRelativeSize")
        section.setMaxRelativeSize (w, h);
    else
        section.setRelativeSize (w, h);
}

void DimensionAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    // A name matching none of the six branches parses its value and then changes nothing.
    const int v = parseScalar<int> (values, name.line, name.text);
    const auto& n = name.text;
    if (n == "height")         section.setHeight (v);
    else if (n == "minHeight") section.setMinHeight (v);
    else if (n == "maxHeight") section.setMaxHeight (v);
    else if (n == "width")     section.setWidth (v);
    else if (n == "minWidth")  section.setMinWidth (v);
    else if (n == "maxWidth")  section.setMaxWidth (v);
}

void RelativeDimensionAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    const float v = parseScalar<float> (values, name.line, name.text);
    const auto& n = name.text;
    if (n == "relativeHeight")         section.setRelativeHeight (v);
    else if (n == "minRelativeHeight") section.setMinRelativeHeight (v);
    else if (n == "maxRelativeHeight") section.setMaxRelativeHeight (v);
    else if (n == "relativeWidth")     section.setRelativeWidth (v);
    else if (n == "minRelativeWidth")  section.setMinRelativeWidth (v);
    else if (n == "maxRelativeWidth")  section.setMaxRelativeWidth (v);
}

void JustificationAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    // Combined names hold the sum of their parts, e.g. topLeft 9 is top 8 plus left 1, and centred
    // 36 is horizontallyCentred 4 plus verticallyCentred 32.
    static const std::map<std::string, int> keywords {
        { "left", 1 },          { "right", 2 },          { "horizontallyCentred", 4 },
        { "top", 8 },           { "topLeft", 9 },        { "topRight", 10 },
        { "centredTop", 12 },   { "bottom", 16 },        { "bottomLeft", 17 },
        { "bottomRight", 18 },  { "centredBottom", 20 }, { "verticallyCentred", 32 },
        { "centredLeft", 33 },  { "centredRight", 34 },  { "centred", 36 },
    };

    const auto* value = firstValue (values, "invalid element count for juce::Justification", name.line);
    if (value == nullptr)
        return;

    const auto found = keywords.find (value->text);
    // An unknown keyword is an error and still overwrites any earlier justification with
    // juce::Justification (0).
    if (found == keywords.end())
    {
        error ("invalid value '" + value->text + "' for juce::Justification", name.line);
        section.setJustification (juce::Justification (0));
        return;
    }
    section.setJustification (juce::Justification (found->second));
}

void VisibilityAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    using vantrel::Layout::Visibility;
    static const std::map<std::string, Visibility> keywords {
        { "visible", Visibility::visible },
        { "hidden", Visibility::hidden },
        { "collapsed", Visibility::collapsed },
    };

    const auto* value = firstValue (values, "invalid element count for vantrel::Layout::Visibility", name.line);
    if (value == nullptr)
        return;

    // An unknown keyword is reported and the section is set to visible, so a misspelt value makes
    // a hidden or collapsed section visible.
    auto visibility = Visibility::visible;
    const auto found = keywords.find (value->text);
    if (found == keywords.end())
        error ("invalid value '" + value->text + "' for vantrel::Layout::Visibility", name.line);
    else
        visibility = found->second;

    section.setVisibility (visibility);
}

void ArrangeAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    auto* arranger = basicArrangerOf (section, name);
    if (arranger == nullptr)
        return;

    const auto* value = firstValue (values, "invalid element count for '" + name.text + "'", name.line);
    if (value == nullptr)
        return;

    // Any other word is an error reported at the value token's line rather than the name's, and
    // the orientation stays as it was.
    if (value->text == "vertical")
        arranger->setOrientation (BasicArranger::vertical);
    else if (value->text == "horizontal")
        arranger->setOrientation (BasicArranger::horizontal);
    else
        error ("invalid value '" + value->text + "' for '" + name.text + "'", value->line);
}

void ChildSpacerSizeAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    auto* arranger = basicArrangerOf (section, name);
    if (arranger == nullptr)
        return;

    // parseMinMax decides the accepted forms; max(minimum, maximum) keeps the pair ordered, e.g.
    // minimum 8 and maximum 3 store 8 and 8.
    const auto [minimum, maximum] = parseMinMax (values, name.line, name.text);
    arranger->setChildSpacerSize (minimum, std::max (minimum, maximum));
    // Giving spacers room switches placement from none to inBetween, so childSpacerSize alone
    // produces spacers; a placement set earlier is kept, and a later childSpacerPlacement
    // attribute replaces this one.
    if (arranger->getChildSpacerSize().maximum > 0 && arranger->getChildSpacerPlacement() == BasicArranger::none)
        arranger->setChildSpacerPlacement (BasicArranger::inBetween);
}

void ChildSpacerPlacementAttribute::apply (Section& section, const Token& name, const std::vector<Token>& values)
{
    static const std::map<std::string, int> keywords {
        { "inBetween", BasicArranger::inBetween },
        { "before", BasicArranger::before },
        { "after", BasicArranger::after },
        { "beforeAndAfter", BasicArranger::beforeAndAfter },
        { "all", BasicArranger::all },
    };

    auto* arranger = basicArrangerOf (section, name);
    if (arranger == nullptr)
        return;

    // An empty list is reported but still reaches the setter below with no flags, which resets
    // placement to none.
    if (values.empty())
        error ("invalid element count for '" + name.text + "'", name.line);

    // Keywords are ORed, so before and after together give 6, the same as beforeAndAfter; unknown
    // words are reported and left out.
    int flags = 0;
    for (const auto& value : values)
    {
        const auto found = keywords.find (value.text);
        if (found == keywords.end())
            error ("invalid value '" + value.text + "' for '" + name.text + "'", name.line);
        else
            flags |= found->second;
    }
    arranger->setChildSpacerPlacement (flags);
}
