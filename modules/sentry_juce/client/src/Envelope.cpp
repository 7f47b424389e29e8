/*
 * Turns an envelope's event and DSN into the single HTTP request that delivers it: a JSON POST to
 * the store URL with auth, content-type and content-length headers.
 */
#include <sentry/transports/Envelope.h>

namespace sentry::transports
{

Envelope::Envelope (Value eventToSend, Dsn target)
    : event (std::move (eventToSend)), dsn (std::move (target))
{
}

bool Envelope::for_each_request (const std::function<bool (PreparedHttpRequest&&)>& func) const
{
    // With nothing to send, func is never called, and true is returned as for a completed
    // iteration.
    if (! dsn.isValid() || event.isNull())
        return true;

    PreparedHttpRequest request;
    request.url = dsn.getStoreUrl();
    request.method = "POST";
    request.payload = event.toJson();
    request.headers = { "x-sentry-auth:" + dsn.getAuthHeader(),
                        "content-type:application/json",
                        "content-length:" + std::to_string (request.payload.size()) };

    return func (std::move (request));
}

} // namespace sentry::transports

extern "C" sentry_value_t sentry_envelope_get_event (const sentry_envelope_t* envelope)
{
    // A null envelope gives a default-constructed value.
    return envelope != nullptr ? envelope->getEvent().get() : sentry_value_t {};
}
