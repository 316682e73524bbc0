// What the editor tells the user when the presets store could not read or
// change the user presets: a title, a message that says why, and the
// settings file. The texts come from the store's failure record.
//
// Threads: any; pure functions.
#pragma once

#include "model/settings/MicrotuningPresets.h"

namespace vantrel::melvane::MicrotuningPresetMessages
{
enum class Action
{
    save,   // saving a new preset was refused
    remove, // deleting a preset was refused
    read    // the presets list was opened while the user presets cannot be read
};

struct Message
{
    juce::String title;
    juce::String text;  // why, and what was done about it
    juce::String file;  // the settings file's full path (empty when there is none)
};

Message describe (Action action, const MicrotuningPresets::Failure& failure);

// Why, in one sentence (no path).
juce::String explain (const MicrotuningPresets::Failure& failure, Action action = Action::save);
} // namespace vantrel::melvane::MicrotuningPresetMessages
