/*
 * Holds page entries, each owning its key component and deleting its page only when told it owns
 * it. It shows a page by handing it to the layout's "Content" section, which the constructor
 * creates. Pages are chosen by index or by key, and none is removed before destruction.
 */
#include "uikit/components/PageSwitcher.h"

namespace vantrel
{
PageSwitcher::PageEntry::PageEntry (std::unique_ptr<juce::Component> k, juce::Component* p, bool owns)
    : key (std::move (k)), page (p), ownsPage (owns)
{
}

PageSwitcher::PageEntry::~PageEntry()
{
    if (ownsPage)
        delete page;
    page = nullptr;
    key.reset();
}

PageSwitcher::PageSwitcher()
{
    if (auto* root = layout.getContentRoot())
        root->addSection ("Content");
}

PageSwitcher::~PageSwitcher()
{
    // The section forgets the shown page before the pages go.
    if (auto* content = getContentSection())
        content->setComponent (nullptr);
    pages.clear();
}

void PageSwitcher::addPage (std::unique_ptr<juce::Component> key, juce::Component* page, bool ownsPage)
{
    pages.add (new PageEntry (std::move (key), page, ownsPage));
}

Layout::Section* PageSwitcher::getContentSection()
{
    auto* root = layout.getContentRoot();
    return root != nullptr ? root->getSection ("Content") : nullptr;
}

juce::Component* PageSwitcher::getKey (int index) const
{
    auto* entry = pages[index];
    return entry != nullptr ? entry->key.get() : nullptr;
}

void PageSwitcher::showPage (int index)
{
    if (! juce::isPositiveAndBelow (index, pages.size()))
        return;
    // currentPage stays -1 until a valid index is shown; an index out of range leaves the shown
    // page as it was.
    currentPage = index;
    if (auto* content = getContentSection())
        content->setComponent (pages[index]->page);
}

void PageSwitcher::showPageOf (juce::Component* key)
{
    // The loop does not stop at a match, so if one key were added twice the last of its pages is
    // shown; an unknown key shows nothing.
    for (int i = 0; i < pages.size(); ++i)
        if (pages[i]->key.get() == key)
            showPage (i);
}

std::unique_ptr<juce::ToggleButton> PageSwitcher::createTabButton()
{
    return std::make_unique<juce::ToggleButton> (juce::String());
}
} // namespace vantrel
