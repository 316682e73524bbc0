/*
 * Tests the registry that maps markup attribute names to objects that apply values to a Section.
 * Most tests go through Applied, which parses "A <attributes>" below a fresh root so the
 * attributes land on child A. Others call an attribute's apply directly with hand-built tokens.
 * Problems are captured with DebugLogCapture and compared line by line with strings built by
 * problem. One test adds a temporary registry entry and removes it again, so the registry keeps
 * its 25 names for the other tests.
 */
#include "uikit/layout/LayoutAttributes.h"

#include "support/DebugLogCapture.h"
#include "uikit/layout/BasicArranger.h"
#include "uikit/layout/Section.h"

#include <gtest/gtest.h>

using vantrel::Layout::BasicArranger;
using vantrel::Layout::Section;
using vantrel::Layout::unlimitedSize;
using vantrel::Layout::Visibility;
using Lines = std::vector<std::string>;

namespace
{
// Builds the exact log line format: the line number, then "error" or "warning", then the message.
std::string problem (int line, bool isError, const std::string& message)
{
    return "Section markup (" + std::to_string (line) + "): " + (isError ? "error" : "warning") + ": " + message;
}

// The cast result is dereferenced unchecked, so this only works on Sections whose arranger is a
// BasicArranger.
BasicArranger& basic (Section& s) { return *dynamic_cast<BasicArranger*> (s.getArranger()); }

// Applies "A <attributes>" below a fresh root and returns A.
struct Applied
{
    explicit Applied (const std::string& attributes)
    {
        root.applyMarkup ("A " + attributes);
        a = root.findSection ("A");
    }
    Section root { "root" };
    Section* a = nullptr;
};
} // namespace

TEST (LayoutAttributes, RegistryHoldsTheTwentyFiveNames)
{
    auto& registry = getAttributeRegistry();
    EXPECT_EQ (registry.size(), 25u);
    const char* names[] = { "margin", "padding", "size", "minSize", "maxSize", "relativeSize", "minRelativeSize",
                            "maxRelativeSize", "height", "minHeight", "maxHeight", "width", "minWidth", "maxWidth",
                            "relativeHeight", "minRelativeHeight", "maxRelativeHeight", "relativeWidth",
                            "minRelativeWidth", "maxRelativeWidth", "justification", "arrange", "childSpacerSize",
                            "childSpacerPlacement", "visibility" };
    for (auto* name : names)
        EXPECT_NE (registry[name], nullptr) << name;
    EXPECT_NE (dynamic_cast<ChildSpacerPlacementAttribute*> (registry["childSpacerPlacement"]), nullptr);
    EXPECT_NE (dynamic_cast<RelativeDimensionAttribute*> (registry["maxRelativeWidth"]), nullptr);
}

TEST (LayoutAttributes, RegisteringReplacesAndDeletesTheOldObject)
{
    // Static so that the destructor of the local struct can count without capturing anything.
    static int deleted = 0;
    struct Counting : Attribute
    {
        ~Counting() override { ++deleted; }
        // Sets the width to the number of value tokens, which shows the test how many tokens an
        // attribute receives.
        void apply (Section& s, const Token&, const std::vector<Token>& values) override { s.setWidth ((int) values.size()); }
    };

    registerAttribute ("testOnly", new Counting());
    registerAttribute ("testOnly", new Counting());
    // Registering again under the same name destroys the first object, so the count is 1.
    EXPECT_EQ (deleted, 1);

    Applied applied ("testOnly=[1 2]");
    // "[1 2]" reaches the attribute as four tokens, brackets included, so setWidth receives 4.
    EXPECT_EQ (applied.a->getConstraints().maxWidth, 4);

    auto& registry = getAttributeRegistry();
    // The registry holds raw pointers, so the entry is deleted and erased by hand to give later
    // tests the original 25 entries.
    delete registry["testOnly"];
    registry.erase ("testOnly");
    EXPECT_EQ (registry.size(), 25u);
}

TEST (LayoutAttributes, SizeAttributesSetLimitsAndContentFlags)
{
    struct Case
    {
        const char* markup;
        int minWidth, maxWidth, minHeight, maxHeight;
        bool fromContent;
    };
    // width=2000000 reads back as unlimitedSize. A later min or max wins over an earlier
    // conflicting one and pulls the other limit with it: maxWidth=30 then minWidth=50 gives
    // 50..50, and minWidth=50 then maxWidth=20 gives 20..20. A width of -5 is stored unchanged.
    const Case cases[] = {
        { "size=23", 23, 23, 23, 23, false },
        { "width = 75", 75, 75, 0, unlimitedSize, true },
        { "height=20 width=-5", -5, -5, 20, 20, true },
        { "width=2000000", unlimitedSize, unlimitedSize, 0, unlimitedSize, true },
        { "maxWidth=30 minWidth=50", 50, 50, 0, unlimitedSize, true },
        { "minWidth=50 maxWidth=20", 20, 20, 0, unlimitedSize, true },
        { "minSize=[10 60] maxSize=[100 50]", 10, 100, 50, 50, false },
        { "minHeight=4 maxHeight=9", 0, unlimitedSize, 4, 9, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.markup);
        testsupport::DebugLogCapture log;
        Applied applied (c.markup);
        const auto& k = applied.a->getConstraints();
        EXPECT_EQ (k.minWidth, c.minWidth);
        EXPECT_EQ (k.maxWidth, c.maxWidth);
        EXPECT_EQ (k.minHeight, c.minHeight);
        EXPECT_EQ (k.maxHeight, c.maxHeight);
        EXPECT_EQ (applied.a->isWidthFromContent(), c.fromContent);
        EXPECT_EQ (applied.a->isHeightFromContent(), c.fromContent);
        // Out-of-range and conflicting values are accepted without any log message.
        EXPECT_EQ (log.text(), "");
    }
}

TEST (LayoutAttributes, RelativeAttributesLeavePixelLimitsAlone)
{
    Applied both ("relativeSize=[0.8 0.8]");
    const auto& k = both.a->getConstraints();
    EXPECT_FLOAT_EQ (k.minRelativeWidth, 0.8f);
    EXPECT_FLOAT_EQ (k.maxRelativeWidth, 0.8f);
    EXPECT_FLOAT_EQ (k.minRelativeHeight, 0.8f);
    EXPECT_FLOAT_EQ (k.maxRelativeHeight, 0.8f);
    EXPECT_EQ (k.absoluteMaxWidth, unlimitedSize);
    EXPECT_FALSE (both.a->isWidthFromContent());

    // A relative width of 1.5 is clamped to exactly 1.0. The later minRelativeSize sets only the
    // minima and leaves maxRelativeHeight at 0.25.
    Applied clamped ("relativeWidth=1.5 maxRelativeHeight=0.25 minRelativeSize=[0.1 0.2]");
    const auto& c = clamped.a->getConstraints();
    EXPECT_EQ (c.maxRelativeWidth, 1.0f);
    EXPECT_FLOAT_EQ (c.minRelativeWidth, 0.1f);
    EXPECT_FLOAT_EQ (c.minRelativeHeight, 0.2f);
    EXPECT_FLOAT_EQ (c.maxRelativeHeight, 0.25f);
}

TEST (LayoutAttributes, KeywordAttributes)
{
    struct Case { const char* markup; std::function<bool (Section&)> check; Lines messages; };
    const Case cases[] = {
        { "justification=centred", [] (Section& s) { return s.getJustification().getFlags() == 36; }, {} },
        { "justification=centredRight", [] (Section& s) { return s.getJustification().getFlags() == 34; }, {} },
        { "justification=middle", [] (Section& s) { return s.getJustification().getFlags() == 0; },
          { problem (1, true, "invalid value 'middle' for juce::Justification") } },
        { "justification=[left]", [] (Section& s) { return s.getJustification().getFlags() == 0; },
          { problem (1, true, "invalid element count for juce::Justification"),
            problem (1, true, "invalid value '[' for juce::Justification") } },
        { "visibility=hidden", [] (Section& s) { return s.getVisibility() == Visibility::hidden; }, {} },
        { "visibility=gone", [] (Section& s) { return s.getVisibility() == Visibility::visible; },
          { problem (1, true, "invalid value 'gone' for vantrel::Layout::Visibility") } },
        { "arrange=horizontal", [] (Section& s) { return basic (s).getOrientation() == 0; }, {} },
        { "arrange=horizontal arrange=\nsideways", [] (Section& s) { return basic (s).getOrientation() == 0; },
          { problem (2, true, "invalid value 'sideways' for 'arrange'") } },
        { "childSpacerPlacement=beforeAndAfter", [] (Section& s) { return basic (s).getChildSpacerPlacement() == 6; }, {} },
        { "childSpacerPlacement=[before after]", [] (Section& s) { return basic (s).getChildSpacerPlacement() == 6; },
          { problem (1, true, "invalid value '[' for 'childSpacerPlacement'"),
            problem (1, true, "invalid value ']' for 'childSpacerPlacement'") } },
        { "childSpacerSize=[4 2]", [] (Section& s)
          { return basic (s).getChildSpacerSize().minimum == 4 && basic (s).getChildSpacerSize().maximum == 4
                   && basic (s).getChildSpacerPlacement() == 1; }, {} },
        { "childSpacerPlacement=after childSpacerSize=2", [] (Section& s) { return basic (s).getChildSpacerPlacement() == 4; }, {} },
        { "childSpacerSize=0", [] (Section& s) { return basic (s).getChildSpacerPlacement() == 0; }, {} },
    };

    // childSpacerSize=[4 2] raises the maximum to 4 and yields placement 1. childSpacerSize=0
    // yields placement 0, and a placement of after, set first, still reads 4 after
    // childSpacerSize=2.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.markup);
        testsupport::DebugLogCapture log;
        Applied applied (c.markup);
        EXPECT_TRUE (c.check (*applied.a));
        EXPECT_EQ (log.lines(), c.messages);
    }
}

TEST (LayoutAttributes, VisibilityShowsAndHidesComponentsByTheirEffectiveVisibility)
{
    juce::Component rootComp, comp, innerComp;
    Section root ("root", &rootComp);
    root.applyMarkup ("A { B }");
    auto* a = root.findSection ("A");
    auto* b = root.findSection ("A/B");
    a->setComponent (&comp);
    b->setComponent (&innerComp);
    ASSERT_TRUE (innerComp.isVisible());

    // The registered visibility attribute is used directly; at throws if the name is missing.
    auto& visibility = *getAttributeRegistry().at ("visibility");
    auto apply = [&] (Section& s, const char* word)
    {
        visibility.apply (s, Token (TokenKind::AttributeName, "visibility", 1), { Token (TokenKind::Word, word, 1) });
    };

    testsupport::DebugLogCapture log;
    // Collapsing A hides both A's component and B's, because a component follows its section's
    // effective visibility through its ancestors.
    apply (*a, "collapsed");
    EXPECT_FALSE (comp.isVisible());
    EXPECT_FALSE (innerComp.isVisible());

    apply (*b, "visible"); // below a collapsed ancestor it stays hidden
    EXPECT_FALSE (innerComp.isVisible());

    apply (*a, "visible");
    EXPECT_TRUE (comp.isVisible());
    EXPECT_TRUE (innerComp.isVisible());
    EXPECT_EQ (log.text(), "");
    root.detachComponent();
}

TEST (LayoutAttributes, ArrangerAttributesNeedABasicArranger)
{
    // Implements ArrangerBase with empty results, only so that the Section has an arranger that is
    // not a BasicArranger.
    struct OtherArranger : vantrel::Layout::ArrangerBase
    {
        vantrel::Layout::SizeConstraints getMinimumSize (const juce::Array<Section*>&) override { return {}; }
        void arrange (const juce::Array<Section*>&, juce::Rectangle<int>) override {}
        juce::Rectangle<int> getContentBounds (const juce::Array<Section*>&) override { return {}; }
    };

    Section root ("root");
    auto* a = root.addSection ("A");
    a->setArranger (new OtherArranger());
    testsupport::DebugLogCapture log;
    const auto& registry = getAttributeRegistry();
    for (const char* name : { "arrange", "childSpacerSize" })
        registry.at (name)->apply (*a, Token (TokenKind::AttributeName, name, 3), { Token (TokenKind::Word, "2", 3) });

    const Lines expected {
        problem (3, false, "setting 'arrange' is only supported if the Section has an arranger of type BasicArranger"),
        problem (3, false, "setting 'childSpacerSize' is only supported if the Section has an arranger of type BasicArranger"),
    };
    EXPECT_EQ (log.lines(), expected);
}
