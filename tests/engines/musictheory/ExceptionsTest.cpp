/*
 * Fixes the exception hierarchy at compile time and the exact what() text of each exception type
 * at run time. The static_asserts make each specific exception an Exception and Exception a
 * std::exception, so a handler on either base catches all of them. The message test catches
 * through std::exception to prove that what() reaches the built text. The copy test checks that a
 * copied exception keeps an equal message.
 */
#include "engines/musictheory/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

using namespace vantrel::MusicTheory;

static_assert (std::is_base_of<std::exception, Exception>::value);
static_assert (std::is_base_of<Exception, InvalidArgumentException>::value);
static_assert (std::is_base_of<Exception, OutOfRangeException>::value);
static_assert (std::is_base_of<Exception, InvalidOperationException>::value);
static_assert (std::is_base_of<Exception, InternalErrorException>::value);

TEST (MusicTheoryExceptions, MessagesAreBuiltExactly)
{
    struct Case { const char* label; std::function<void()> thrower; const char* expected; };
    // Named exceptions build "Argument '<name>' was invalid. " or "Argument '<name>' was out of
    // range. " followed by the detail, so an empty detail leaves a trailing space.
    // InvalidOperation and InternalError return their text as given, even when it is empty.
    const Case cases[] = {
        { "invalid argument", [] { throw InvalidArgumentException ("iOctave", "'iOctave' is smaller than -1"); },
          "Argument 'iOctave' was invalid. 'iOctave' is smaller than -1" },
        { "invalid argument from nothing", [] { throw InvalidArgumentException(); },
          "One or more argument was invalid." },
        { "out of range, empty detail", [] { throw OutOfRangeException ("iStaffPosition", ""); },
          "Argument 'iStaffPosition' was out of range. " },
        { "out of range with detail", [] { throw OutOfRangeException ("x", "more"); },
          "Argument 'x' was out of range. more" },
        { "invalid operation", [] { throw InvalidOperationException ("Some text."); }, "Some text." },
        { "internal error", [] { throw InternalErrorException (""); }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        try
        {
            c.thrower();
            // Reached only if thrower returns without throwing.
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const std::exception& e)
        {
            // Caught through the standard base: what() must reach the message.
            EXPECT_STREQ (e.what(), c.expected);
        }
    }
}

TEST (MusicTheoryExceptions, CopyKeepsTheMessage)
{
    const OutOfRangeException original ("iIndex", "");
    // Copied into a std::string so the later comparison holds its own copy of the text.
    std::string expected = original.what();
    const OutOfRangeException copy (original);
    EXPECT_EQ (std::string (copy.what()), expected);
    EXPECT_NE (copy.what(), original.what()); // its own storage
}
