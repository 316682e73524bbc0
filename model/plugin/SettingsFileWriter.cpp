#include "model/plugin/SettingsFileWriter.h"

#include "model/plugin/SafeXmlReader.h"
#include "model/plugin/SettingsFile.h"
#include "model/plugin/SettingsFileScreen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::melvane
{
OpenedSettings::OpenedSettings (const juce::File& file, const Options& options)
    : juce::PropertiesFile (file, options), openedWith (options)
{
}

OpenedSettings::OpenedSettings (const Options& options)
    : juce::PropertiesFile (options), openedWith (options)
{
}

OpenedSettings::~OpenedSettings()
{
    // The framework's destructor would save what is pending, unchecked.
    setNeedsToBeSaved (false);
}

namespace SettingsFileWriter
{
namespace
{
void writeValues (juce::OutputStream& out, const juce::StringPairArray& values)
{
    const auto& keys = values.getAllKeys();
    const auto& texts = values.getAllValues();
    out.writeInt (values.size());
    for (int i = 0; i < values.size(); ++i)
    {
        out.writeString (keys[i]);
        out.writeString (texts[i]);
    }
}

// The framework stores a value that reads as XML as a child element, any
// other as an attribute. A value that is not read safely is kept as an
// attribute, which reads back as the same text.
std::unique_ptr<juce::XmlElement> parseValue (const juce::String& value)
{
    const auto utf8 = value.toStdString();
    return SafeXmlReader::parse (utf8.data(), utf8.size(), SettingsFileScreen::maximumNesting,
                                 SettingsFileScreen::maximumXmlElements);
}

bool isRefusal (int error) noexcept
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Makes the folder's new entry last through a power cut; the file is whole
// either way.
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

juce::String Result::describeError() const
{
    return error != 0 ? juce::String (std::strerror (error)) : juce::String();
}

juce::MemoryBlock encode (const juce::StringPairArray& values, juce::PropertiesFile::StorageFormat format)
{
    juce::MemoryOutputStream out;
    if (format == juce::PropertiesFile::storeAsXML)
    {
        juce::XmlElement doc ("PROPERTIES");
        for (int i = 0; i < values.size(); ++i)
        {
            auto* e = doc.createNewChildElement ("VALUE");
            e->setAttribute ("name", values.getAllKeys()[i]);
            if (auto child = parseValue (values.getAllValues()[i]))
                e->addChildElement (child.release());
            else
                e->setAttribute ("val", values.getAllValues()[i]);
        }
        doc.writeTo (out, {});
    }
    else if (format == juce::PropertiesFile::storeAsCompressedBinary)
    {
        out.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));
        juce::GZIPCompressorOutputStream zipped (out, 9);
        writeValues (zipped, values);
    }
    else
    {
        out.writeInt ((int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'));
        writeValues (out, values);
    }
    return out.getMemoryBlock();
}

juce::File getTemporaryFile (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".saving");
}

Result write (const juce::File& settingsFile, const juce::MemoryBlock& bytes)
{
    if (settingsFile == juce::File())
        return { Outcome::notSaved };
    const auto path = settingsFile.getFullPathName();

    struct stat st {};
    const bool exists = ::stat (path.toRawUTF8(), &st) == 0;
    if (exists)
    {
        if (! S_ISREG (st.st_mode))
            return { Outcome::notAFile };
        // The mode bits, not access(): a privileged user may write anything.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return { Outcome::readOnly };
        if (::access (path.toRawUTF8(), W_OK) != 0)
            return { Outcome::readOnly, errno };
    }

    const auto folder = settingsFile.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return { Outcome::folderNotWritable };

    // What a killed write left behind goes; nothing is written through
    // whatever else may have been put at this place.
    const auto temporary = getTemporaryFile (settingsFile).getFullPathName();
    ::unlink (temporary.toRawUTF8());
    const int fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        // EEXIST: something that cannot be removed holds the place.
        const int error = errno;
        return { isRefusal (error) || error == EEXIST ? Outcome::folderNotWritable : Outcome::incomplete, error };
    }

    Result result;
    const auto failed = [&result] (Outcome outcome, int error)
    {
        result = { outcome, error };
        return false;
    };
    const auto writeAll = [&]
    {
        // The file keeps its permissions (the framework's new file would not).
        if (exists)
            ::fchmod (fd, st.st_mode & 0777);
        auto* data = static_cast<const char*> (bytes.getData());
        size_t left = bytes.getSize();
        while (left > 0)
        {
            const auto n = ::write (fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return failed (Outcome::incomplete, n < 0 ? errno : ENOSPC);
            data += n;
            left -= (size_t) n;
        }
        if (::fsync (fd) != 0)
            return failed (Outcome::incomplete, errno);
        return true;
    };

    bool whole = writeAll();
    if (::close (fd) != 0 && whole)
        whole = failed (Outcome::incomplete, errno);
    if (whole && ::rename (temporary.toRawUTF8(), path.toRawUTF8()) != 0)
        whole = failed (isRefusal (errno) ? Outcome::folderNotWritable : Outcome::incomplete, errno);

    if (! whole)
    {
        ::unlink (temporary.toRawUTF8());
        return result;
    }
    syncFolder (folder);
    return result;
}

Result save (juce::PropertiesFile& settings, const juce::PropertiesFile::Options& options)
{
    if (options.doNotSave)
        return { Outcome::notSaved };
    const juce::ScopedLock sl (settings.getLock());
    const auto result = write (settings.getFile(), encode (settings.getAllProperties(), options.storageFormat));
    if (result.wasWritten())
        settings.setNeedsToBeSaved (false);
    return result;
}

Result storeValue (juce::PropertiesFile& settings, const juce::PropertiesFile::Options& options,
                   const juce::String& key, const juce::String& value)
{
    const juce::ScopedLock sl (settings.getLock());
    auto& values = settings.getAllProperties();
    const bool hadValue = settings.containsKey (key);
    const auto previous = settings.getValue (key);
    const bool wasPending = settings.needsToBeSaved();

    values.set (key, value);
    const auto result = save (settings, options);
    if (result.wasWritten())
    {
        settings.sendChangeMessage();
        return result;
    }
    if (hadValue)
        values.set (key, previous);
    else
        values.remove (juce::StringRef (key));
    settings.setNeedsToBeSaved (wasPending);
    return result;
}

juce::PropertiesFile::Options optionsOf (const juce::PropertiesFile& settings)
{
    if (auto* opened = dynamic_cast<const OpenedSettings*> (&settings))
        return opened->getOptions();
    return getSettingsOptions (true);
}
} // namespace SettingsFileWriter
} // namespace vantrel::melvane
