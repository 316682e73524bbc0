// The attributes of the layout markup: each name sets one group of a
// section's layout properties or of its basic arranger. Attributes do not
// lay the section out; the markup does that at the end.
#pragma once

#include "uikit/layout/LayoutMarkup.h"

#include <map>
#include <string>
#include <vector>

namespace vantrel::Layout
{
class Section;
}

struct Attribute
{
    virtual ~Attribute() = default;
    virtual void apply (vantrel::Layout::Section& section, const Token& name, const std::vector<Token>& values) = 0;
};

// "margin"
struct MarginAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// "padding"
struct PaddingAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// "size", "minSize", "maxSize"
struct SizeAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// "relativeSize", "minRelativeSize", "maxRelativeSize"
struct RelativeSizeAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// "height", "minHeight", "maxHeight", "width", "minWidth", "maxWidth"
struct DimensionAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// The relative forms of the width and height attributes.
struct RelativeDimensionAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// "justification"
struct JustificationAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// "visibility"
struct VisibilityAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// "arrange"
struct ArrangeAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// "childSpacerSize"
struct ChildSpacerSizeAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

// "childSpacerPlacement"
struct ChildSpacerPlacementAttribute : Attribute
{
    void apply (vantrel::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

using AttributeRegistry = std::map<std::string, Attribute*>;

// The attributes by name, filled on first use; owns its objects.
AttributeRegistry& getAttributeRegistry();

// Stores an attribute (ownership passes) under a name, deleting one already
// stored there; returns the object.
Attribute* registerAttribute (const std::string& name, Attribute* attribute);
