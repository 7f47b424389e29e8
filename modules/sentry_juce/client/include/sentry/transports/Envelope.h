#pragma once

#include "../Dsn.h"
#include "../Value.h"
#include "PreparedHttpRequest.h"

#include <functional>

namespace sentry::transports
{

/** An event on its way to the server, with the DSN it goes to.

    Copies share the event (which nobody changes any more) and stay usable
    after the client has been shut down.
*/
class Envelope
{
public:
    Envelope (Value event, Dsn dsn);

    const Value& getEvent() const noexcept     { return event; }
    const Dsn& getDsn() const noexcept         { return dsn; }

    /** Calls func with each request that sends this envelope, in order, until
        func returns false. An event envelope gives exactly one POST to the
        DSN's store URL. Returns false when func stopped the iteration. */
    bool for_each_request (const std::function<bool (PreparedHttpRequest&&)>& func) const;

private:
    Value event;
    Dsn dsn;
};

} // namespace sentry::transports

/** The C handle is the envelope itself: `sentry::transports::Envelope copy (*envelope);` copies it. */
struct sentry_envelope_s final : public sentry::transports::Envelope
{
    using Envelope::Envelope;
};
