/*
 * Keeps one process-wide client whose options and parsed DSN are guarded by a single mutex.
 * sentry_init and sentry_shutdown swap the options in and out. sentry_capture_event copies the
 * transport and DSN under that mutex, fills in the event's id, timestamp and scope, then calls the
 * transport with an envelope held on the stack. The logger and the transport run after the lock is
 * released, and replaced options are also freed after unlocking.
 */
#include "Client.h"
#include "EventParts.h"

#include <sentry/Scope.h>
#include <sentry/transports/Envelope.h>

#include <cstdio>

namespace sentry
{

namespace
{
    /** Says why nothing will be sent, without the DSN itself: it holds the project's keys. */
    std::string describeUnusableDsn (const std::string& dsnText)
    {
        // An empty DSN and a malformed one get different messages.
        if (dsnText.empty())
            return "No DSN is set: events will not be sent";

        return "The DSN is not valid (expected http(s)://key@host/project-id): events will not be sent";
    }
}

Client& Client::getInstance()
{
    // Function-local static: built on first use with thread-safe initialisation, and lives until
    // the program exits.
    static Client client;
    return client;
}

void Client::start (std::unique_ptr<sentry_options_s> newOptions)
{
    // Every value needed after the swap is read here, because newOptions is moved into the client
    // under the lock and is not touched afterwards.
    Dsn parsedDsn (newOptions->dsn);
    const auto debug = newOptions->debug;
    const auto logger = newOptions->logger;
    const auto loggerState = newOptions->loggerState;
    const auto diagnostic = parsedDsn.isValid() ? std::string() : describeUnusableDsn (newOptions->dsn);

    // Receives the replaced options, so they are destroyed at the end of this function after the
    // lock is released.
    std::unique_ptr<sentry_options_s> previous;

    {
        std::lock_guard<std::mutex> guard (lock);
        previous = std::move (options);
        options = std::move (newOptions);
        dsn = std::move (parsedDsn);
    }

    // The logger is the caller's code: it runs outside the lock.
    if (debug && ! diagnostic.empty())
    {
        // Without a logger the warning goes to stderr, prefixed "[sentry]".
        if (logger != nullptr)
            logger (SENTRY_LEVEL_WARNING, diagnostic.c_str(), loggerState);
        else
            std::fprintf (stderr, "[sentry] %s\n", diagnostic.c_str());
    }
}

void Client::stop()
{
    std::unique_ptr<sentry_options_s> previous;

    {
        std::lock_guard<std::mutex> guard (lock);
        // With the options gone, capture finds no transport and returns the nil id.
        previous = std::move (options);
        dsn = Dsn();
    }
}

const sentry_options_s* Client::getOptions() const noexcept
{
    std::lock_guard<std::mutex> guard (lock);
    return options.get();
}

Client::ReleaseDetails Client::getReleaseDetails() const
{
    std::lock_guard<std::mutex> guard (lock);

    // Before start or after stop, all three texts are empty.
    if (options == nullptr)
        return {};

    return { options->release, options->environment, options->dist };
}

sentry_uuid_t Client::ensureEventId (sentry_value_t event)
{
    auto eventId = sentry_uuid_from_string (sentry_value_as_string (sentry_value_get_by_key (event, "event_id")));

    // When the parsed id is nil, a fresh random id is written back into the event, so the returned
    // id matches the one the event carries.
    if (sentry_uuid_is_nil (&eventId))
    {
        eventId = sentry_uuid_new_v4();
        sentry_value_set_by_key (event, "event_id", EventParts::newEventId (eventId));
    }

    // A timestamp the caller already set is left unchanged.
    if (sentry_value_is_null (sentry_value_get_by_key (event, "timestamp")))
        sentry_value_set_by_key (event, "timestamp", EventParts::newTimestamp());

    return eventId;
}

sentry_uuid_t Client::capture (Value event)
{
    // Anything but an object is dropped and reported with the nil id.
    if (event.getType() != SENTRY_VALUE_TYPE_OBJECT)
        return sentry_uuid_nil();

    sentry_transport_function_t transport = nullptr;
    void* transportState = nullptr;
    Dsn target;

    {
        // The transport, its state and the DSN are copied under the lock, so the transport call
        // below runs unlocked and a concurrent start or stop cannot change them mid-send.
        std::lock_guard<std::mutex> guard (lock);

        if (options != nullptr)
        {
            transport = options->transport;
            transportState = options->transportState;
            target = dsn;
        }
    }

    // Without a transport or a usable DSN nothing is sent, and the event never gets an id
    // assigned.
    if (transport == nullptr || ! target.isValid())
        return sentry_uuid_nil();

    auto eventValue = event.get();
    // The id, timestamp and scope are applied before the event is moved into the envelope.
    const auto eventId = ensureEventId (eventValue);
    Scope::withScope ([&eventValue] (const Scope& scope) { scope.applyToEvent (eventValue); });

    // The envelope lives only in this stack frame, so a transport that sends later must copy it,
    // which Envelope allows.
    const sentry_envelope_s envelope (std::move (event), std::move (target));
    transport (&envelope, transportState);
    return eventId;
}

} // namespace sentry

//==============================================================================
using sentry::Client;

extern "C"
{

int sentry_init (sentry_options_t* options)
{
    // A null pointer is refused with 1. Otherwise the client owns the options from here on, and 0
    // is returned even when the DSN is unusable.
    if (options == nullptr)
        return 1;

    Client::getInstance().start (std::unique_ptr<sentry_options_s> (options));
    return 0;
}

void sentry_shutdown (void)
{
    Client::getInstance().stop();
    // The global scope is cleared after the client stops, so scope data set before shutdown does
    // not carry over to a later sentry_init.
    sentry::Scope::withScopeMut ([] (sentry::Scope& scope) { scope.clear(); });
}

const sentry_options_t* sentry_get_options (void)
{
    return Client::getInstance().getOptions();
}

sentry_uuid_t sentry_capture_event (sentry_value_t event)
{
    return Client::getInstance().capture (sentry::Value::consume (event));
}

} // extern "C"
