#pragma once

#include <sentry/transports/Envelope.h>

/** The client library's transport: it takes each envelope off the capturing thread and sends
    it later on the Sentry object's one-thread pool. Registered by Sentry::init.

    The state pointer is not read; the job goes to the Sentry object's pool, and nowhere once
    that object is closing.
*/
void backgroundTransport (const sentry_envelope_t* envelope, void* state);

/** On the pool's thread: sends each request that the envelope prepares, in order. */
void sendEnvelopeJob (const sentry::transports::Envelope& envelope);

/** On the pool's thread: sends one prepared request and logs the reply's body, if one came.
    Returns false only when the pool has asked the job to end.
*/
bool sendPreparedRequest (sentry::transports::PreparedHttpRequest&& request);
