/*
 * Keeps a view's commands in a map from id to owned command and answers the framework's queries by
 * looking the id up. An unknown id leaves the info untouched and makes perform return false.
 * CallbackCommand copies its stored info into the framework's record and runs its activity test at
 * every query, so a command's activity can change between queries.
 */
#include "uikit/components/Commands.h"

namespace vantrel
{
CommandTarget::~CommandTarget()
{
    commands.clear();
}

void CommandTarget::addCommand (std::unique_ptr<CommandBase> command)
{
    if (command == nullptr)
        return;
    const auto id = command->getCommandID();
    if (commands.find (id) == commands.end())
        commands.emplace (id, std::move (command));
    // otherwise the registered command stays and this one is deleted here
}

CommandBase* CommandTarget::getCommand (juce::CommandID id) const
{
    const auto it = commands.find (id);
    return it != commands.end() ? it->second.get() : nullptr;
}

juce::ApplicationCommandTarget* CommandTarget::getNextCommandTarget()
{
    return nullptr;
}

void CommandTarget::getAllCommands (juce::Array<juce::CommandID>& result)
{
    // Ids come out in ascending order because the map is sorted by id.
    for (const auto& entry : commands)
        result.add (entry.first);
}

void CommandTarget::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (auto* command = getCommand (id))
        command->getCommandInfo (info);
}

bool CommandTarget::perform (const InvocationInfo& info)
{
    if (auto* command = getCommand (info.commandID))
        return command->perform (info);
    return false;
}

CallbackCommand::CallbackCommand (const juce::ApplicationCommandInfo& i, PerformWithInfo p, IsActive a)
    : info (i), performWithInfo (std::move (p)), isActive (std::move (a))
{
}

CallbackCommand::CallbackCommand (const juce::ApplicationCommandInfo& i, PerformWithoutInfo p, IsActive a)
    : info (i), performWithoutInfo (std::move (p)), isActive (std::move (a))
{
}

void CallbackCommand::getCommandInfo (juce::ApplicationCommandInfo& result)
{
    result.commandID = info.commandID;
    result.shortName = info.shortName;
    result.description = info.description;
    result.categoryName = info.categoryName;
    result.defaultKeypresses = info.defaultKeypresses;
    result.flags = info.flags;
    // A set activity callable is called again each time the framework asks for the info.
    const bool active = isActive ? isActive() : true;
    result.setActive (active);
}

bool CallbackCommand::perform (const juce::ApplicationCommandTarget::InvocationInfo& invocation)
{
    // Each constructor fills only one of the two perform callables; if an empty callable was
    // passed in, neither is set and the call falls through to failure.
    if (performWithInfo)
        return performWithInfo (invocation);
    if (performWithoutInfo)
        return performWithoutInfo();
    return false; // nothing to run: report failure to the dispatcher
}
} // namespace vantrel
