class CrashHandler
{
};

JUCE_IMPLEMENT_SINGLETON (Sentry)

Sentry::Sentry() = default;

Sentry::~Sentry()
{
    clearSingletonInstance();
}

void Sentry::init (const char* newDsn, const char* newOrganisationSlug, const char* newProjectSlug, const char*)
{
    if (! dsn.empty())
        return;

    dsn = newDsn != nullptr ? newDsn : "";
    organisationSlug = juce::String::fromUTF8 (newOrganisationSlug);
    projectSlug = juce::String::fromUTF8 (newProjectSlug);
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
