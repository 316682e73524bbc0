/*
 * Builds small drawable trees in code and checks the path-like query patterns of findDrawables,
 * the descriptors and pattern forms, recolouring, shadow insertion, the logo drawable and the SVG
 * image buttons. addPath and addGroup attach a new child with an ID under a parent, and Tree lays
 * out the fixed tree that the query cases search. PlacementProbe exposes the button's protected
 * placement helper so the tests can call it directly.
 */
#include "uikit/components/BlurredPath.h"
#include "uikit/components/DrawableQuery.h"
#include "uikit/components/SvgImageButton.h"
#include "uikit/components/VantrelLogo.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace
{
// Each path is a filled rectangle, so it has a visible fill for recolouring to change and bounds
// for a shadow to copy. The default rectangle is 10 by 10 at the origin.
juce::DrawablePath* addPath (juce::Drawable& parent, const juce::String& id, juce::Rectangle<float> r = { 0, 0, 10, 10 })
{
    auto* p = new juce::DrawablePath();
    p->setComponentID (id);
    juce::Path path;
    path.addRectangle (r);
    p->setPath (path);
    p->setFill (juce::Colours::black);
    parent.addAndMakeVisible (p);
    return p;
}

juce::DrawableComposite* addGroup (juce::Drawable& parent, const juce::String& id)
{
    auto* g = new juce::DrawableComposite();
    g->setComponentID (id);
    parent.addAndMakeVisible (g);
    return g;
}

// Labels each found drawable by its ID, or by its name when it has no ID, for the failure message.
juce::StringArray ids (const juce::Array<juce::Drawable*>& found)
{
    juce::StringArray result;
    for (auto* d : found)
        result.add (d->getComponentID().isNotEmpty() ? d->getComponentID() : d->getName());
    return result;
}

// root { a (id x) { b (id y) }, c (id y), d (no id, name "dee") }
struct Tree
{
    // c and b share the ID y, so only their names tell them apart in a failure message. d can be
    // reached only through its name.
    Tree()
    {
        a = addGroup (root, "x");
        a->setName ("A");
        b = addPath (*a, "y");
        b->setName ("B");
        c = addPath (root, "y");
        c->setName ("C");
        d = addPath (root, "");
        d->setName ("dee");
    }
    juce::DrawableComposite root;
    juce::DrawableComposite* a;
    juce::DrawablePath *b, *c, *d;
};
} // namespace

TEST (DrawableQuery, PatternsSelectChildrenAndLevels)
{
    Tree t;
    // This is the type pattern for DrawablePath, used below both alone and behind a leading !.
    const auto pathType = getTypePattern<juce::DrawablePath>();
    struct Case { juce::StringArray segments; std::vector<juce::Drawable*> expected; };
    // Results come in level order. An empty query gives the root itself, * gives the direct
    // children, and ** gives every descendant, so c on level one comes before b on level two. The
    // bare type pattern looks one level down only, which is why b is not among the paths. Here !
    // alone selects a and c, the two children that have an ID.
    const std::vector<Case> cases {
        { {}, { &t.root } },
        { { "**", "y" }, { t.c, t.b } },
        { { "*" }, { t.a, t.c, t.d } },
        { { "**" }, { t.a, t.c, t.d, t.b } },
        { { "" }, {} },
        { { "!x" }, { t.c, t.d } },
        { { "!!x" }, { t.c, t.d } },
        { { "!" }, { t.a, t.c } },
        { { "!" + pathType }, { t.a } },
        { { pathType }, { t.c, t.d } },
        { { "{dee}" }, { t.d } },
        { { "x", "y" }, { t.b } },
        { { "x", "**" }, { t.b } },
        { { "**", "x", "y" }, { t.b } },
    };
    for (const auto& c : cases)
    {
        const auto found = findDrawables (c.segments, t.root);
        EXPECT_EQ (std::vector<juce::Drawable*> (found.begin(), found.end()), c.expected)
            << c.segments.joinIntoString ("/") << " found " << ids (found).joinIntoString (",");
    }
}

TEST (DrawableQuery, DescriptorsAndPatternForms)
{
    Tree t;
    // automatic picks the ID when there is one, then the name in braces, and then the type pattern
    // once the name has been cleared.
    EXPECT_EQ (getDrawableDescriptor (*t.c, DrawableDescriptorForm::automatic), "y");
    EXPECT_EQ (getDrawableDescriptor (*t.d, DrawableDescriptorForm::automatic), "{dee}");
    t.d->setName ({});
    EXPECT_EQ (getDrawableDescriptor (*t.d, DrawableDescriptorForm::automatic), getTypePattern<juce::DrawablePath>());
    // A bracketed pattern counts as a type even behind !!, a braced one counts as a name, and a
    // plain word counts as an ID.
    EXPECT_EQ (getPatternForm ("!![x]"), DrawableDescriptorForm::type);
    EXPECT_EQ (getPatternForm ("{n}"), DrawableDescriptorForm::name);
    EXPECT_EQ (getPatternForm ("n"), DrawableDescriptorForm::id);
}

TEST (DrawableQuery, RecolourTouchesOnlyVisibleFillsAndStrokes)
{
    juce::DrawableComposite root;
    auto* filledPath = addPath (root, "filled");
    auto* strokedPath = addPath (*addGroup (root, "group"), "stroked");
    strokedPath->setFill (juce::Colours::transparentBlack);
    strokedPath->setStrokeFill (juce::Colours::white);
    strokedPath->setStrokeThickness (2.0f);

    setDrawableColour (root, juce::Colours::orange);
    EXPECT_EQ (filledPath->getFill().colour, juce::Colours::orange);
    EXPECT_TRUE (strokedPath->getFill().isInvisible()) << "an unfilled path stays unfilled";
    EXPECT_EQ (strokedPath->getStrokeFill().colour, juce::Colours::orange);

    // A shape as the root is recoloured itself.
    juce::DrawablePath single;
    single.setFill (juce::Colours::black);
    setDrawableColour (single, juce::Colours::red);
    EXPECT_EQ (single.getFill().colour, juce::Colours::red);
}

TEST (DrawableQuery, ShadowsGoBehindEveryPath)
{
    juce::DrawableComposite root;
    addPath (root, "p1", { 5, 5, 10, 10 });
    addPath (*addGroup (root, "group"), "p2", { 20, 0, 4, 4 });

    // This call must leave the tree as it was, or the child counts checked below would include the
    // skipped shadows.
    addDrawableShadows (root, juce::DropShadow (juce::Colours::transparentBlack, 4, { 1, 1 }));
    EXPECT_EQ (root.getNumChildComponents(), 2) << "a transparent shadow adds nothing";

    addDrawableShadows (root, juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 4, { 1, 1 }));
    // The count is the two original children plus one shadow per path, including the path inside
    // the group. The shadows all land at the root, at indices 0 and 1.
    ASSERT_EQ (root.getNumChildComponents(), 4);
    auto* first = dynamic_cast<BlurredPath*> (root.getChildComponent (0));
    auto* second = dynamic_cast<BlurredPath*> (root.getChildComponent (1));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // The last shadow added lies backmost; each keeps its path's bounds.
    std::set<std::pair<float, float>> origins { { first->getDrawableBounds().getX(), first->getDrawableBounds().getY() },
                                                { second->getDrawableBounds().getX(), second->getDrawableBounds().getY() } };
    // The order of the two shadows is not checked, only that each one starts where its path does:
    // p1 at (5, 5) and p2 at (20, 0).
    EXPECT_EQ (origins, (std::set<std::pair<float, float>> { { 5.0f, 5.0f }, { 20.0f, 0.0f } }));

    auto copy = first->createCopy();
    EXPECT_EQ (copy->getDrawableBounds(), first->getDrawableBounds());

    // The shadow renders (and the composite copies with it).
    juce::Image canvas (juce::Image::ARGB, 40, 30, true);
    {
        juce::Graphics g (canvas);
        root.createCopy()->draw (g, 1.0f);
    }
    // p1 covers 5 to 15 on both axes, so (16, 16) lies outside every path and can only be coloured
    // by the blurred shadow.
    EXPECT_GT (canvas.getPixelAt (16, 16).getAlpha(), 0) << "blur beyond the path";
}

TEST (DrawableQuery, LogoHasBothElementsInTheRequestedColours)
{
    // The first fill goes to the element found as bubbles and the second to the lettering, as the
    // two lookups below check.
    auto logo = createLogoDrawable (juce::FillType (juce::Colours::red), juce::FillType (juce::Colours::blue));
    ASSERT_NE (logo, nullptr);
    const auto bubbles = findDrawables ({ "bubbles" }, *logo);
    const auto lettering = findDrawables ({ "vantrel" }, *logo);
    ASSERT_EQ (bubbles.size(), 1);
    ASSERT_EQ (lettering.size(), 1);
    EXPECT_EQ (dynamic_cast<juce::DrawableShape*> (bubbles[0])->getFill().colour, juce::Colours::red);
    EXPECT_EQ (dynamic_cast<juce::DrawableShape*> (lettering[0])->getFill().colour, juce::Colours::blue);

    const auto bounds = logo->getDrawableBounds();
    // The logo's bounds fit inside an 800 by 800 square and take up more than half of its width.
    EXPECT_TRUE (juce::Rectangle<float> (0, 0, 800, 800).contains (bounds));
    EXPECT_GT (bounds.getWidth(), 400.0f);

    VantrelLogo component (std::move (logo));
    component.setBounds (0, 0, 200, 100);
    const auto fitted = component.getDrawable()->getBoundsInParent();
    // Laid out at 200 by 100, the component fits the drawable into its own bounds, with one pixel
    // allowed for rounding.
    EXPECT_TRUE (component.getLocalBounds().expanded (1).contains (fitted));
}

namespace
{
// This is a 10 by 10 square, so the image bounds checked at the end are 10 by 10 too.
const char* squareSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">
<path id="shape" fill="#000000" d="M0 0 L10 0 L10 10 L0 10 Z"/></svg>)";

// Makes the protected static placeImage public and inherits the button's constructors.
struct PlacementProbe : SvgImageButton
{
    using SvgImageButton::placeImage;
    using SvgImageButton::SvgImageButton;
};
} // namespace

TEST (SvgImageButton, ImagePlacementFollowsJustification)
{
    struct Case { int justification; juce::Rectangle<float> natural; juce::Point<float> expected; };
    const juce::Rectangle<float> n (2, 3, 10, 6);
    // With natural bounds (2, 3, 10, 6), an indent of 2 and a 40 by 20 area, x comes out as 2, 28
    // = 40 - 2 - 10, or 15 = (40 - 10) / 2. Likewise y is 2, 12 = 20 - 2 - 6, or 7 = (20 - 6) / 2,
    // and 0 keeps the natural position. A 7 by 5 image centres at (16.5, 7.5), which is kept as
    // (16, 7).
    const std::vector<Case> cases {
        { 9, n, { 2, 2 } },   { 10, n, { 28, 2 } }, { 17, n, { 2, 12 } }, { 18, n, { 28, 12 } },
        { 33, n, { 2, 7 } },  { 34, n, { 28, 7 } }, { 36, n, { 15, 7 } }, { 0, n, { 2, 3 } },
        { 36, { 0, 0, 7, 5 }, { 16, 7 } }, // truncated towards zero
    };
    for (const auto& c : cases)
    {
        const auto r = PlacementProbe::placeImage (c.natural, c.justification, 2.0f, 40.0f, 20.0f);
        EXPECT_EQ (r.getPosition(), c.expected) << c.justification;
        EXPECT_EQ (r.getWidth(), c.natural.getWidth());
        EXPECT_EQ (r.getHeight(), c.natural.getHeight());
    }
}

TEST (SvgImageButton, ImagesAreRecolouredAndAssignedToTheirSlots)
{
    constexpr int colourId = 0x7100001;
    SvgImageButton::Images images;
    images.offImageSvg = squareSvg;
    images.offColourId = colourId;

    SvgImageButton single ("single", images);
    EXPECT_NE (single.getNormalImage(), nullptr);
    EXPECT_EQ (single.getOverImage(), single.getNormalImage()) << "no hover image of its own";

    single.setColour (colourId, juce::Colours::green); // colour change rebuilds the images
    // Paths are searched at any depth, so the check holds wherever the parsed SVG puts its single
    // path.
    const auto paths = findDrawables ({ "**", getTypePattern<juce::DrawablePath>() }, *single.getNormalImage());
    ASSERT_EQ (paths.size(), 1);
    EXPECT_EQ (static_cast<juce::DrawablePath*> (paths[0])->getFill().colour, juce::Colours::green);

    // With an on image marked for hover, the over and down slots each get an image other than the
    // normal one.
    images.onImageSvg = squareSvg;
    images.onImageOnHover = true;
    SvgImageButton hover ("hover", images);
    EXPECT_NE (hover.getOverImage(), hover.getNormalImage());
    EXPECT_NE (hover.getDownImage(), hover.getNormalImage());

    images.offImageSvg = "not svg";
    images.onImageSvg = {};
    SvgImageButton broken ("broken", images);
    ASSERT_NE (broken.getNormalImage(), nullptr) << "an empty image stands in";
    EXPECT_EQ (broken.getNormalImage()->getNumChildComponents(), 0);

    hover.setBounds (0, 0, 40, 20);
    hover.setEdgeIndent (2);
    // The 10 by 10 image is centred in the 40 by 20 button: (40 - 10) / 2 = 15 and (20 - 10) / 2 =
    // 5.
    EXPECT_EQ (hover.getImageBounds(), juce::Rectangle<float> (15, 5, 10, 10));
}
