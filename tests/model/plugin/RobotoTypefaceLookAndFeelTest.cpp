/*
 * Tests a look-and-feel that serves its bundled Roboto faces for the exact family name "Roboto"
 * and for the framework's default sans-serif name, choosing the face by style, and passes other
 * family names to the framework. It also tests the lifetime of the shared instance: every acquire
 * made while a holder remains returns the same object, installing makes it the framework's
 * default, and releasing the last holder removes it as default. That removal takes effect through
 * the message thread even when the release happens on another thread.
 */
#include "model/plugin/RobotoTypefaceLookAndFeel.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using vantrel::RobotoTypefaces;
using vantrel::RobotoTypefaceLookAndFeel;

TEST (RobotoTypefaceLookAndFeel, ServesRobotoAndDefaultSansByStyle)
{
    RobotoTypefaceLookAndFeel lf;
    auto faces = RobotoTypefaces::getShared();

    struct Case { juce::String name, style; RobotoTypefaces::Face face; };
    // Styles match without regard to letter case ("LIGHT" and "thin" find their faces), but a
    // style that names italic falls back to the regular face, since no italic face is listed here.
    const Case cases[] = {
        { "Roboto", "Light", RobotoTypefaces::light },
        { "Roboto", "LIGHT", RobotoTypefaces::light },
        { "Roboto", "Light Italic", RobotoTypefaces::regular },
        { "Roboto", "thin", RobotoTypefaces::thin },
        { "Roboto", "Medium", RobotoTypefaces::medium },
        { "Roboto", "Italic", RobotoTypefaces::regular },
        { juce::Font::getDefaultSansSerifFontName(), "Bold", RobotoTypefaces::bold },
        { juce::Font::getDefaultSansSerifFontName(), "Regular", RobotoTypefaces::regular },
    };
    for (const auto& c : cases)
    {
        const auto typeface = lf.getTypefaceForFont (juce::Font (c.name, c.style, 12.0f));
        // The face must have loaded, or the pointer comparison below would pass trivially on two
        // nulls.
        ASSERT_NE (faces->get (c.face), nullptr);
        EXPECT_EQ (typeface.get(), faces->get (c.face).get()) << c.name << " / " << c.style;
    }

    // Letter case counts in the family name: "roboto" goes to the framework.
    const auto lower = lf.getTypefaceForFont (juce::Font ("roboto", "Light", 12.0f));
    ASSERT_NE (lower, nullptr);
    EXPECT_NE (lower.get(), faces->get (RobotoTypefaces::light).get());
}

TEST (RobotoTypefaceLookAndFeel, OneSharedInstanceWhileHeld)
{
    std::weak_ptr<RobotoTypefaceLookAndFeel> first;
    {
        auto a = RobotoTypefaceLookAndFeel::acquireShared();
        auto b = RobotoTypefaceLookAndFeel::acquireShared();
        // Two acquires while the first is still held return the same pointer.
        EXPECT_EQ (a, b);
        RobotoTypefaceLookAndFeel::installAsDefault (a);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), a.get());
        first = a;
    }
    // Only a and b held the instance, so it is gone once they leave scope.
    EXPECT_TRUE (first.expired());
    // Released on the message thread: no longer the framework's default.
    EXPECT_EQ (dynamic_cast<RobotoTypefaceLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    auto c = RobotoTypefaceLookAndFeel::acquireShared();
    EXPECT_NE (c, nullptr);
}

TEST (RobotoTypefaceLookAndFeel, InstalledAndReleasedThroughTheMessageThreadFromElsewhere)
{
    std::shared_ptr<RobotoTypefaceLookAndFeel> held;
    // The acquire and install happen on a plain thread; installing only takes effect once the
    // message loop runs, hence the pumping below.
    std::thread ([&]
    {
        held = RobotoTypefaceLookAndFeel::acquireShared();
        RobotoTypefaceLookAndFeel::installAsDefault (held);
    }).join();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return &juce::LookAndFeel::getDefaultLookAndFeel() == held.get(); }));

    std::weak_ptr<RobotoTypefaceLookAndFeel> weak = held;
    // The reset on another thread frees the instance at once, but the framework's default is
    // cleared only after the message loop is pumped.
    std::thread ([&] { held.reset(); }).join();
    EXPECT_TRUE (weak.expired());
    EXPECT_TRUE (testsupport::pumpUntil ([] {
        return dynamic_cast<RobotoTypefaceLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) == nullptr; }));
}
