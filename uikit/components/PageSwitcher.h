// Shows one of several page components in the section "Content" of its
// layout. Message thread only.
#pragma once

#include "uikit/layout/LayoutRoot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vantrel
{
class PageSwitcher
{
public:
    struct PageEntry
    {
        PageEntry (std::unique_ptr<juce::Component> key, juce::Component* page, bool ownsPage);
        ~PageEntry();

        std::unique_ptr<juce::Component> key;
        juce::Component* page;
        bool ownsPage;
    };

    PageSwitcher();
    ~PageSwitcher();

    // Adds a page with its key component (typically its tab button).
    void addPage (std::unique_ptr<juce::Component> key, juce::Component* page, bool ownsPage);
    void showPage (int index);
    void showPageOf (juce::Component* key);

    int getCurrentPage() const noexcept { return currentPage; }
    int getNumPages() const noexcept { return pages.size(); }
    juce::Component* getKey (int index) const;
    Layout::LayoutRoot& getLayout() noexcept { return layout; }
    Layout::Section* getContentSection();

    static std::unique_ptr<juce::ToggleButton> createTabButton();

private:
    juce::OwnedArray<PageEntry> pages;
    int currentPage = -1;
    Layout::LayoutRoot layout;
};
} // namespace vantrel
