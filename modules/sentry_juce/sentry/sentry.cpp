#include "../crash/crashhandler.h"
#include "../transport/backgroundtransport.h"

#include <ProductSettings.h>

namespace
{
    juce::File findCrashDirectory()
    {
        juce::PropertiesFile::Options storage;
        storage.applicationName = productName;
        storage.filenameSuffix = "settings";
        storage.folderName = productName;
        storage.osxLibrarySubFolder = "Application Support";
        storage.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;

        // Crashes go beside the product's settings file; no setting is read or written.
        juce::ApplicationProperties properties;
        properties.setStorageParameters (storage);
        return properties.getUserSettings()->getFile().getParentDirectory().getChildFile ("Crashes");
    }
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (Sentry)

Sentry::Sentry()
    : logger (juce::FileLogger::createDateStampedLogger ("Logs", productName, ".log",
                                                         juce::String ("Starting Log for ") + productName
                                                             + " " + productVersion))
{
}

Sentry::~Sentry()
{
    // A running job may still queue one, which would run after the sweep below.
    {
        const juce::ScopedLock queueing (jobQueueLock);
        closing = true;
    }

    // Background jobs call into the client library, so they end before it is shut down; their
    // requests end when the pool asks them to.
    threadPool.removeAllJobs (true, 5000);

    sentry_shutdown();
    juce::Logger::setCurrentLogger (nullptr);
    clearSingletonInstance();
}

void Sentry::init (const char* newDsn, const char* newOrganisationSlug, const char* newProjectSlug, const char* release)
{
    // The stored DSN is the one mark of a finished init; without one there is nothing to report to.
    // Hosts may create their first instances on several threads at once: the check and all
    // that follows it run under the lock, so one of them does the work and the others find it done.
    const juce::ScopedLock lock (initLock);

    if (! dsn.empty() || newDsn == nullptr || *newDsn == 0)
        return;

    if (release == nullptr)
        release = productVersion;

    dsn = newDsn;
    organisationSlug = juce::String::fromUTF8 (newOrganisationSlug);
    projectSlug = juce::String::fromUTF8 (newProjectSlug);

    auto* options = sentry_options_new();
    sentry_options_set_transport (options, backgroundTransport, this);

    juce::Logger::setCurrentLogger (logger.get());

    const auto logFile = logger->getLogFile();
    sentry_options_add_attachment (options, logFile.getFileName().toRawUTF8(), logFile.getFullPathName().toRawUTF8());

    crashDirectory = findCrashDirectory();
    juce::Logger::writeToLog ("Crash database is at " + crashDirectory.getFullPathName());
    crashDirectory.createDirectory();
    sentry_options_set_database_path (options, crashDirectory.getFullPathName().toRawUTF8());
    crashHandler = createCrashHandler (crashDirectory);

    const juce::PluginHostType host;
    const juce::String hostDescription (host.getHostDescription());
    const juce::String wrapperDescription (juce::AudioProcessor::getWrapperTypeDescription (juce::PluginHostType::getPluginLoadedAs()));

    sentry_options_set_dsn (options, newDsn);
    sentry_options_set_release (options, release);
    sentry_options_set_environment (options, hostDescription.toRawUTF8());
    sentry_options_set_dist (options, wrapperDescription.toRawUTF8());
    sentry_options_set_debug (options, 1);
    sentry_init (options);

    sentry_set_extra ("Plugin Host Path", toSentryValue (juce::PluginHostType::getHostPath()));
    setTag ("Plugin Host", hostDescription);
    setTag ("Wrapper Type", wrapperDescription);
    setExtra ("JUCE Version", juce::SystemStats::getJUCEVersion());
    sentry_set_context ("os", MachineDescription::createOsContext (juce::SystemStats::getOperatingSystemName()));
    sentry_set_context ("device", MachineDescription::createDeviceContext());
    setUser ({}, {}, {}, juce::SystemStats::getFullUserName());
    sentry_set_extra ("systemInfo", MachineDescription::createSystemInfo());
}

void Sentry::onFailedAssertion (const juce::String& expression, const juce::String& file,
                                int line, const juce::String&)
{
    auto* sentry = getInstance();

    // Null only while the object is still being built, from inside its own constructor.
    if (sentry == nullptr)
        return;

    sentry->pendingMessage = juce::translate ("Failed Assertion '%(expression)s' in ")
                                 .replace ("%(expression)s", expression);
    sentry->pendingMessage << juce::File::createFileWithoutCheckingPath (file).getFileName()
                           << ':' << line;

    juce::Logger::writeToLog (sentry->pendingMessage);

    // Queued work must not outlive the check, and a running job gets a bounded chance to end.
    sentry->threadPool.removeAllJobs (false, 5000, nullptr);
}

void Sentry::setUser (const juce::String& id, const juce::String& email,
                      const juce::String& ipAddress, const juce::String& username)
{
    if (auto* sentry = getInstance())
    {
        sentry->userEmail = email;
        sentry->userName = username;
    }

    auto user = sentry_value_new_object();

    const auto setIfNotEmpty = [user] (const char* key, const juce::String& text)
    {
        if (text.isNotEmpty())
            sentry_value_set_by_key (user, key, toSentryValue (text));
    };

    setIfNotEmpty ("id", id);
    setIfNotEmpty ("email", email);
    setIfNotEmpty ("ip_address", ipAddress);
    setIfNotEmpty ("username", username);

    // Also with no key at all: a user set before is replaced, not kept.
    sentry_set_user (user);
}

void Sentry::setExtra (const char* key, int value)                       { sentry_set_extra (key, toSentryValue (value)); }
void Sentry::setExtra (const char* key, double value)                    { sentry_set_extra (key, toSentryValue (value)); }
void Sentry::setExtra (const char* key, bool value)                      { sentry_set_extra (key, toSentryValue (value)); }
void Sentry::setExtra (const char* key, const juce::String& value)       { sentry_set_extra (key, toSentryValue (value)); }
void Sentry::setExtra (const char* key, const juce::StringArray& value)  { sentry_set_extra (key, toSentryValue (value)); }

void Sentry::setTag (const char* key, const juce::String& value) const
{
    sentry_set_tag (key, value.toRawUTF8());
}

juce::String Sentry::getLogFileContents()
{
    auto* sentry = getInstance();
    return sentry != nullptr ? sentry->logger->getLogFile().loadFileAsString() : juce::String();
}

void Sentry::addBackgroundJob (std::function<void()> job, size_t bytesHeld)
{
    // Called from background paths too, which must not build a new object while one dies.
    auto* sentry = getInstanceWithoutCreating();

    if (sentry == nullptr)
        return;

    const juce::ScopedLock queueing (sentry->jobQueueLock);

    if (! sentry->closing)
        sentry->queueJob (std::move (job), sentry->pendingJobs.take (bytesHeld));
}

bool Sentry::addDroppableBackgroundJob (std::function<void()> job, size_t bytesHeld, const juce::String& description)
{
    auto* sentry = getInstanceWithoutCreating();

    if (sentry == nullptr)
        return false;

    const juce::ScopedLock queueing (sentry->jobQueueLock);

    if (sentry->closing)
        return false;

    auto place = sentry->pendingJobs.takeWithinBounds (bytesHeld);

    if (place == nullptr)
    {
        const auto& pending = sentry->pendingJobs;
        juce::Logger::writeToLog ("Dropped " + description + " of " + juce::File::descriptionOfSizeInBytes ((juce::int64) bytesHeld)
                                  + ": " + juce::String (pending.getNumJobs()) + " jobs holding "
                                  + juce::File::descriptionOfSizeInBytes ((juce::int64) pending.getNumBytes())
                                  + " wait to be sent already (at most " + juce::String (pending.maxJobs) + " jobs, "
                                  + juce::File::descriptionOfSizeInBytes ((juce::int64) pending.maxBytes) + ")");
        return false;
    }

    sentry->queueJob (std::move (job), std::move (place));
    return true;
}

void Sentry::queueJob (std::function<void()> job, std::shared_ptr<PendingJobs::Place> place)
{
    // The place goes with the job, after it has run or when the pool drops it unrun.
    threadPool.addJob ([job = std::move (job), place = std::move (place)] { job(); });
}

juce::String Sentry::takePendingMessage()
{
    auto* sentry = getInstance();

    if (sentry == nullptr)
        return {};

    auto message = std::move (sentry->pendingMessage);
    sentry->pendingMessage.clear();
    return message;
}

void Sentry::showCrashReportPage (const juce::String& eventId)
{
    if (auto* sentry = getInstance())
        writeCrashReportPage (sentry->crashDirectory, juce::String (sentry->dsn), sentry->organisationSlug,
                              sentry->projectSlug, eventId, sentry->userName, sentry->userEmail);
}

std::unique_ptr<CrashHandler> Sentry::createCrashHandler (const juce::File& dumpDirectory) const
{
    return std::make_unique<CrashHandler> (dumpDirectory);
}
