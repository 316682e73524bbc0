/*
 * Tests CommandTarget, which takes ownership of added commands, keeps the first command added for
 * each id, lists ids in ascending order and passes perform and getCommandInfo on to the matching
 * command. It also tests CallbackCommand, which returns a copy of its stored info, sets the
 * disabled flag from an optional activity callable, and runs one of two kinds of perform callable.
 * A counting command records performs and destructions through references, so ownership can still
 * be checked after the target is gone.
 */
#include "uikit/components/Commands.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace
{
// The id is a template argument, so each instantiation is a separate command; the counters live in
// the test so they outlive the command.
template <int id>
struct CountingCommand : Command<id>
{
    CountingCommand (int& performed, int& destroyed, bool result = true)
        : performed (performed), destroyed (destroyed), result (result) {}
    ~CountingCommand() override { ++destroyed; }
    void getCommandInfo (juce::ApplicationCommandInfo& info) override { info.shortName = "cmd" + juce::String (id); }
    bool perform (const juce::ApplicationCommandTarget::InvocationInfo&) override { ++performed; return result; }
    int& performed;
    int& destroyed;
    bool result;
};
} // namespace

TEST (CommandTarget, FirstRegistrationWinsAndIdsAreAscending)
{
    int firstPerformed = 0, firstDestroyed = 0, secondPerformed = 0, secondDestroyed = 0, otherDestroyed = 0, unused = 0;
    {
        CommandTarget target;
        // Command 90002 is added first, so the sorted id list below shows the order is not
        // insertion order; the duplicate 90001 returns false from perform, so a true result shows
        // which one ran.
        target.addCommand (std::make_unique<CountingCommand<90002>> (unused, otherDestroyed));
        target.addCommand (std::make_unique<CountingCommand<90001>> (firstPerformed, firstDestroyed));
        target.addCommand (std::make_unique<CountingCommand<90001>> (secondPerformed, secondDestroyed, false));
        // A null command is accepted and adds no id.
        target.addCommand (nullptr);
        EXPECT_EQ (secondDestroyed, 1) << "the duplicate is deleted at once";

        juce::Array<juce::CommandID> ids;
        target.getAllCommands (ids);
        EXPECT_EQ (ids, (juce::Array<juce::CommandID> { 90001, 90002 }));

        EXPECT_TRUE (target.perform (juce::ApplicationCommandTarget::InvocationInfo (90001)));
        EXPECT_EQ (firstPerformed, 1);
        EXPECT_EQ (secondPerformed, 0);

        // An id no command was added for is not performed and reports false.
        EXPECT_FALSE (target.perform (juce::ApplicationCommandTarget::InvocationInfo (12345)));

        juce::ApplicationCommandInfo info (12345);
        info.shortName = "untouched";
        // For an unknown id the info is left exactly as it was passed in.
        target.getCommandInfo (12345, info);
        EXPECT_EQ (info.shortName, "untouched");
        target.getCommandInfo (90002, info);
        EXPECT_EQ (info.shortName, "cmd90002");
        EXPECT_EQ (target.getNextCommandTarget(), nullptr);
    }
    // Leaving the scope destroys the target, and with it every command it kept.
    EXPECT_EQ (firstDestroyed, 1);
    EXPECT_EQ (otherDestroyed, 1);
}

TEST (CommandTarget, EmptyTargetListsNothing)
{
    CommandTarget target;
    juce::Array<juce::CommandID> ids;
    target.getAllCommands (ids);
    EXPECT_TRUE (ids.isEmpty());
}

TEST (CallbackCommand, ActivityAndCallables)
{
    juce::ApplicationCommandInfo stored (4711);
    stored.setInfo ("Name", "Description", "Category", 0);
    bool active = false;
    int calls = 0;
    // The activity callable is read on each getCommandInfo call, so flipping active changes the
    // disabled flag without rebuilding the command.
    CallbackCommand withoutInfo (stored, CallbackCommand::PerformWithoutInfo ([&] { ++calls; return true; }),
                                 [&] { return active; });

    juce::ApplicationCommandInfo result (0);
    withoutInfo.getCommandInfo (result);
    EXPECT_EQ (result.commandID, 4711);
    EXPECT_EQ (result.description, "Description");
    EXPECT_TRUE ((result.flags & juce::ApplicationCommandInfo::isDisabled) != 0);
    active = true;
    withoutInfo.getCommandInfo (result);
    EXPECT_TRUE ((result.flags & juce::ApplicationCommandInfo::isDisabled) == 0);
    EXPECT_TRUE (withoutInfo.perform (juce::ApplicationCommandTarget::InvocationInfo (4711)));
    EXPECT_EQ (calls, 1);

    juce::CommandID seen = 0;
    // An empty activity callable counts as always active, and the callable's false result is
    // passed straight through as the perform result.
    CallbackCommand withInfo (stored,
                              CallbackCommand::PerformWithInfo ([&] (const auto& info) { seen = info.commandID; return false; }),
                              {});
    EXPECT_FALSE (withInfo.perform (juce::ApplicationCommandTarget::InvocationInfo (4711)));
    EXPECT_EQ (seen, 4711);
    withInfo.getCommandInfo (result);
    EXPECT_TRUE ((result.flags & juce::ApplicationCommandInfo::isDisabled) == 0) << "no activity test: active";

    // No callable: failure is reported instead of an exception in the dispatch.
    CallbackCommand empty (stored, CallbackCommand::PerformWithoutInfo(), {});
    EXPECT_FALSE (empty.perform (juce::ApplicationCommandTarget::InvocationInfo (4711)));
}
