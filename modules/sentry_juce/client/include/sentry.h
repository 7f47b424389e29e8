/*
    A small crash-report client with the C interface of sentry-native 0.1.4,
    limited to what a plug-in needs: values, event ids, options, the global
    scope, events and their capture through a caller-supplied transport.

    It has no crash backend, no network code and no file output of its own.

    Ownership follows sentry-native: functions that take a sentry_value_t
    argument to store it take over the caller's reference (also when they
    fail); getters return borrowed references.
*/

#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SENTRY_SDK_NAME "sentry-native"
#define SENTRY_SDK_VERSION "0.1.4"
#define SENTRY_SDK_USER_AGENT SENTRY_SDK_NAME "/" SENTRY_SDK_VERSION

//==============================================================================
// Values

/** A reference-counted JSON-like value. All bits zero is the null value. */
typedef union sentry_value_u
{
    uint64_t _bits;
    double _double;
} sentry_value_t;

typedef enum
{
    SENTRY_VALUE_TYPE_NULL,
    SENTRY_VALUE_TYPE_BOOL,
    SENTRY_VALUE_TYPE_INT32,
    SENTRY_VALUE_TYPE_DOUBLE,
    SENTRY_VALUE_TYPE_STRING,
    SENTRY_VALUE_TYPE_LIST,
    SENTRY_VALUE_TYPE_OBJECT
} sentry_value_type_t;

void sentry_value_incref (sentry_value_t value);
void sentry_value_decref (sentry_value_t value);

sentry_value_t sentry_value_new_null (void);
sentry_value_t sentry_value_new_bool (int value);
sentry_value_t sentry_value_new_int32 (int32_t value);
sentry_value_t sentry_value_new_double (double value);
/** Copies the text; a null pointer gives the null value. */
sentry_value_t sentry_value_new_string (const char* value);
sentry_value_t sentry_value_new_list (void);
sentry_value_t sentry_value_new_object (void);

sentry_value_type_t sentry_value_get_type (sentry_value_t value);
int sentry_value_is_null (sentry_value_t value);
/** False for null, false, 0, 0.0, "" and empty lists and objects. */
int sentry_value_is_true (sentry_value_t value);

/** Sets or replaces a key of an object, keeping the key's first position.
    Returns 0 on success, 1 when value is no object or v would make a cycle. */
int sentry_value_set_by_key (sentry_value_t value, const char* k, sentry_value_t v);
/** Appends to a list. Returns 0 on success, 1 when value is no list or v would make a cycle. */
int sentry_value_append (sentry_value_t value, sentry_value_t v);

/** Borrowed reference; null when absent or when value is no object. */
sentry_value_t sentry_value_get_by_key (sentry_value_t value, const char* k);
/** Borrowed reference; null when out of range or when value is no list. */
sentry_value_t sentry_value_get_by_index (sentry_value_t value, size_t index);
/** Number of entries of a list or object, bytes of a string, else 0. */
size_t sentry_value_get_length (sentry_value_t value);

int32_t sentry_value_as_int32 (sentry_value_t value);
double sentry_value_as_double (sentry_value_t value);
/** The UTF-8 text of a string value, "" for every other kind. Valid while the value lives. */
const char* sentry_value_as_string (sentry_value_t value);

/** JSON text, always valid UTF-8 JSON; free it with sentry_string_free. */
char* sentry_value_to_json (sentry_value_t value);
void sentry_string_free (char* string);

//==============================================================================
// Events

typedef enum sentry_level_e
{
    SENTRY_LEVEL_DEBUG = -1,
    SENTRY_LEVEL_INFO = 0,
    SENTRY_LEVEL_WARNING = 1,
    SENTRY_LEVEL_ERROR = 2,
    SENTRY_LEVEL_FATAL = 3
} sentry_level_t;

/** An event object with a new "event_id" and a "timestamp" (RFC 3339, UTC). */
sentry_value_t sentry_value_new_event (void);
/** An event with "level", "logger" (only when logger is not null) and "message" {"formatted": text}. */
sentry_value_t sentry_value_new_message_event (sentry_level_t level, const char* logger, const char* text);
/** A breadcrumb with a "timestamp" and, when given, "type" and "message". */
sentry_value_t sentry_value_new_breadcrumb (const char* type, const char* message);
/** Adds a stack trace to the event's "threads". With ips null, the calling thread's frames are used. */
void sentry_event_value_add_stacktrace (sentry_value_t event, void** ips, size_t len);

//==============================================================================
// Event ids

typedef struct sentry_uuid_s
{
    char bytes[16];
} sentry_uuid_t;

sentry_uuid_t sentry_uuid_nil (void);
/** A random (version 4, RFC 4122 variant) id. */
sentry_uuid_t sentry_uuid_new_v4 (void);
/** Parses the 36-character form (either case); anything else gives the nil id. */
sentry_uuid_t sentry_uuid_from_string (const char* str);
int sentry_uuid_is_nil (const sentry_uuid_t* uuid);
/** Writes the 36-character lower-case form with dashes and a terminating zero. */
void sentry_uuid_as_string (const sentry_uuid_t* uuid, char str[37]);

//==============================================================================
// Envelopes

/** What a transport is handed: one event, ready to be turned into requests. */
typedef struct sentry_envelope_s sentry_envelope_t;

/** Borrowed reference to the envelope's event. */
sentry_value_t sentry_envelope_get_event (const sentry_envelope_t* envelope);

//==============================================================================
// Options

typedef struct sentry_options_s sentry_options_t;

/** Called with each envelope to send; the envelope is valid only during the call. */
typedef void (*sentry_transport_function_t) (const sentry_envelope_t* envelope, void* state);

/** Receives the library's diagnostic lines (without line end) when debug is on. */
typedef void (*sentry_logger_function_t) (sentry_level_t level, const char* message, void* state);

sentry_options_t* sentry_options_new (void);
void sentry_options_free (sentry_options_t* opts);

void sentry_options_set_transport (sentry_options_t* opts, sentry_transport_function_t func, void* state);
void sentry_options_set_logger (sentry_options_t* opts, sentry_logger_function_t func, void* state);
void sentry_options_set_dsn (sentry_options_t* opts, const char* dsn);
const char* sentry_options_get_dsn (const sentry_options_t* opts);
void sentry_options_set_release (sentry_options_t* opts, const char* release);
const char* sentry_options_get_release (const sentry_options_t* opts);
void sentry_options_set_environment (sentry_options_t* opts, const char* environment);
const char* sentry_options_get_environment (const sentry_options_t* opts);
void sentry_options_set_dist (sentry_options_t* opts, const char* dist);
const char* sentry_options_get_dist (const sentry_options_t* opts);
/** Non-zero: diagnostics go to the logger, or to standard error when none is set. */
void sentry_options_set_debug (sentry_options_t* opts, int debug);
int sentry_options_get_debug (const sentry_options_t* opts);
void sentry_options_set_database_path (sentry_options_t* opts, const char* path);
void sentry_options_add_attachment (sentry_options_t* opts, const char* name, const char* path);

//==============================================================================
// Lifetime

/** Starts the client, taking over the options (also on failure). A running
    client is shut down first. Returns 0 on success, 1 for null options. */
int sentry_init (sentry_options_t* options);
/** Stops the client, frees its options and clears the global scope. */
void sentry_shutdown (void);
/** The running client's options, or null when not initialised. */
const sentry_options_t* sentry_get_options (void);

//==============================================================================
// Global scope (may be used before sentry_init)

void sentry_set_user (sentry_value_t user);
void sentry_remove_user (void);
void sentry_set_tag (const char* key, const char* value);
void sentry_set_extra (const char* key, sentry_value_t value);
void sentry_set_context (const char* key, sentry_value_t value);
void sentry_set_transaction (const char* transaction);
/** Keeps the latest 100 breadcrumbs. */
void sentry_add_breadcrumb (sentry_value_t breadcrumb);

//==============================================================================
// Capture

/** Applies the global scope, hands the event to the transport and returns its
    id. Returns the nil id, sending nothing, when not initialised, with no
    transport, with an invalid DSN, or for an event that is no object. */
sentry_uuid_t sentry_capture_event (sentry_value_t event);

#ifdef __cplusplus
}
#endif
