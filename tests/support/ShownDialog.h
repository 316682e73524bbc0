// Finds the message dialog that is up somewhere in a component tree.
#pragma once

#include "uikit/components/Dialog.h"

namespace testsupport
{
// The first dialog that is up in the tree under the component (itself
// included), or null.
inline vantrel::Dialog* findShownDialog (juce::Component& c)
{
    if (auto* d = dynamic_cast<vantrel::Dialog*> (&c); d != nullptr && d->isUp())
        return d;
    for (auto* child : c.getChildren())
        if (auto* d = findShownDialog (*child))
            return d;
    return nullptr;
}
} // namespace testsupport
