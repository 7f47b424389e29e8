#pragma once

#include <sentry/Dsn.h>
#include <sentry/Options.h>
#include <sentry/Value.h>

#include <memory>
#include <mutex>
#include <string>

namespace sentry
{

/** The running client of the process: its options and the DSN parsed from them. */
class Client
{
public:
    static Client& getInstance();

    /** Takes over the options, replacing those of a client already running. */
    void start (std::unique_ptr<sentry_options_s> newOptions);
    void stop();

    /** Valid until stop() or the next start(); nullptr while not running. */
    const sentry_options_s* getOptions() const noexcept;

    struct ReleaseDetails
    {
        std::string release, environment, dist;
    };

    /** Empty texts while not running. */
    ReleaseDetails getReleaseDetails() const;

    /** Applies the global scope and hands the event to the transport; see sentry_capture_event. */
    sentry_uuid_t capture (Value event);

private:
    Client() = default;

    static sentry_uuid_t ensureEventId (sentry_value_t event);

    mutable std::mutex lock;
    std::unique_ptr<sentry_options_s> options;
    Dsn dsn;
};

} // namespace sentry
