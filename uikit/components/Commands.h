// Numbered commands for the framework's command system: a view registers
// small command objects in a CommandTarget instead of writing one switch.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace vantrel
{
class CommandBase
{
public:
    virtual ~CommandBase() = default;
    virtual juce::CommandID getCommandID() const = 0;
    virtual void getCommandInfo (juce::ApplicationCommandInfo& info) = 0;
    // True when the command was carried out.
    virtual bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info) = 0;
};

template <int id>
class Command : public CommandBase
{
public:
    static constexpr juce::CommandID commandID = id;
    juce::CommandID getCommandID() const override { return id; }
};

// Owns commands keyed by id; the first registration of an id wins. Ends the
// chain of command targets.
class CommandTarget : public juce::ApplicationCommandTarget
{
public:
    CommandTarget() = default;
    ~CommandTarget() override;

    // Takes the command over, unless its id is taken (then it is deleted).
    void addCommand (std::unique_ptr<CommandBase> command);
    CommandBase* getCommand (juce::CommandID id) const;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform (const InvocationInfo& info) override;

private:
    std::map<juce::CommandID, std::unique_ptr<CommandBase>> commands;
};

// A command made of callables. A command without a perform callable reports
// failure; one without an activity test counts as active.
class CallbackCommand : public CommandBase
{
public:
    using PerformWithInfo = std::function<bool (const juce::ApplicationCommandTarget::InvocationInfo&)>;
    using PerformWithoutInfo = std::function<bool()>;
    using IsActive = std::function<bool()>;

    CallbackCommand (const juce::ApplicationCommandInfo& info, PerformWithInfo performWithInfo, IsActive isActive);
    CallbackCommand (const juce::ApplicationCommandInfo& info, PerformWithoutInfo performWithoutInfo, IsActive isActive);

    juce::CommandID getCommandID() const override { return info.commandID; }
    void getCommandInfo (juce::ApplicationCommandInfo& result) override;
    bool perform (const juce::ApplicationCommandTarget::InvocationInfo& invocation) override;

private:
    juce::ApplicationCommandInfo info;
    PerformWithInfo performWithInfo;
    PerformWithoutInfo performWithoutInfo;
    IsActive isActive;
};
} // namespace vantrel
