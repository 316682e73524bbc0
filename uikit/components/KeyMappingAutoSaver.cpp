#include "uikit/components/KeyMappingAutoSaver.h"

#include "model/plugin/NameFold.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileScreen.h"
#include "model/settings/SettingsFileWriter.h"

namespace vantrel
{
KeyMappingAutoSaver::KeyMappingAutoSaver (juce::KeyPressMappingSet& mappings, juce::ApplicationProperties& properties)
    : mappingSet (mappings), applicationProperties (properties)
{
    mappingSet.addChangeListener (this);
}

KeyMappingAutoSaver::~KeyMappingAutoSaver()
{
    mappingSet.removeChangeListener (this);
}

void KeyMappingAutoSaver::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &mappingSet)
        return;

    // Opens the settings file on first use; without storage parameters
    // there is none, and nothing is written.
    lastChangeSaved = false;
    lastResult = { melvane::SettingsFileWriter::Outcome::notSaved };
    auto* settings = applicationProperties.getUserSettings();
    if (settings == nullptr)
        return;

    // The framework names a letter key by its upper case in the thread's
    // locale: a Turkic host writes Ctrl+i with a dotted capital I, which
    // reads back as another key. Written in the one locale the names of
    // stored things are folded in, the same mappings are the same bytes in
    // every host.
    const auto xml = [this]
    {
        const melvane::NameFold::InFoldLocale inFoldLocale;
        return mappingSet.createXml (true);
    }();
    // What the framework's XML value setter stores.
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    // One wait for the whole change: the lock, and the readings of a file
    // another program writes into meanwhile, end at the lock's deadline.
    melvane::SettingsFileLock lock (settings->getFile());
    if (! lock.lock (melvane::SettingsFileLock::getChangeWaitMs()))
        return;
    // The write is refused, with the file as it was, when the file would
    // no longer pass the screen afterwards (a key too many, too large). A
    // file another program replaced meanwhile is read again.
    for (int attempt = 1; attempt <= melvane::SettingsFileWriter::attemptsWhenChanged; ++attempt)
    {
        melvane::FileStatus::Identity read;
        if (! melvane::SettingsFileScreen::reload (*settings, nullptr, nullptr, &read, nullptr,
                                                  lock.getDeadline()))
            return;
        lastResult = melvane::SettingsFileWriter::storeValue (*settings, applicationProperties.getStorageParameters(),
                                                              settingsKey, text, lock, read);
        if (lastResult.outcome != melvane::SettingsFileWriter::Outcome::changedMeanwhile)
            break;
    }
    lastChangeSaved = lastResult.wasWritten();
}
} // namespace vantrel
