/*
 * Checks the compat layer's OrderedListenerList and its range helpers with GoogleTest. Each test
 * listener appends its name to a shared journal and may run an action from inside the call. One
 * journal therefore shows both the order of calls and the effect of a listener removed mid-call.
 * The range test feeds NaN and out-of-range values to convertTo0to1, convertFrom0to1 and
 * limitTo0To1.
 */
#include "compat/JuceCompat.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using vantrel::compat::OrderedListenerList;

namespace
{
struct Listener
{
    std::string name;
    std::vector<std::string>* journal;
    std::function<void()> action;
    void heard()
    {
        journal->push_back (name);
        if (action)
            action();
    }
};
} // namespace

TEST (OrderedListenerList, CallsInRegistrationOrderIgnoringNullAndDuplicates)
{
    std::vector<std::string> journal;
    Listener a { "a", &journal, {} }, b { "b", &journal, {} }, c { "c", &journal, {} };
    OrderedListenerList<Listener> list;
    list.add (&a);
    list.add (nullptr);
    list.add (&b);
    list.add (&a);
    list.add (&c);
    // Five adds but three entries: nullptr and the second &a are not stored.
    EXPECT_EQ (list.size(), 3);
    list.call ([] (Listener& l) { l.heard(); });
    EXPECT_EQ (journal, (std::vector<std::string> { "a", "b", "c" }));
}

TEST (OrderedListenerList, ListenerRemovedDuringCallIsNotCalled)
{
    std::vector<std::string> journal;
    OrderedListenerList<Listener> list;
    Listener b { "b", &journal, {} }, c { "c", &journal, {} };
    // a removes b and then itself from inside the call; b, not yet reached, is skipped while c
    // still runs.
    Listener a { "a", &journal, [&] { list.remove (&b); list.remove (&a); } };
    list.add (&a);
    list.add (&b);
    list.add (&c);
    list.call ([] (Listener& l) { l.heard(); });
    EXPECT_EQ (journal, (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ (list.size(), 1);
    EXPECT_TRUE (list.contains (&c));
}

TEST (RangeHelpers, LimitInputAndRefuseNan)
{
    const juce::NormalisableRange<float> range (-24.0f, 24.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float out = 7.0f;
    EXPECT_FALSE (vantrel::compat::convertTo0to1 (range, nan, out));
    EXPECT_FALSE (vantrel::compat::convertFrom0to1 (range, nan, out));
    // out still holds 7.0 after both NaN calls: a refused conversion writes nothing.
    EXPECT_EQ (out, 7.0f);
    ASSERT_TRUE (vantrel::compat::convertTo0to1 (range, 100.0f, out));
    EXPECT_EQ (out, 1.0f);
    ASSERT_TRUE (vantrel::compat::convertFrom0to1 (range, -3.0f, out));
    EXPECT_EQ (out, -24.0f);
    EXPECT_EQ (vantrel::compat::limitTo0To1 (nan), 0.0f);
}
