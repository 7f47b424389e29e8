#include <sentry/Options.h>

namespace
{
    std::string textOrEmpty (const char* text)    { return text != nullptr ? std::string (text) : std::string(); }
}

extern "C"
{

sentry_options_t* sentry_options_new (void)
{
    return new sentry_options_s();
}

void sentry_options_free (sentry_options_t* opts)
{
    delete opts;
}

void sentry_options_set_transport (sentry_options_t* opts, sentry_transport_function_t func, void* state)
{
    if (opts == nullptr)
        return;

    opts->transport = func;
    opts->transportState = state;
}

void sentry_options_set_logger (sentry_options_t* opts, sentry_logger_function_t func, void* state)
{
    if (opts == nullptr)
        return;

    opts->logger = func;
    opts->loggerState = state;
}

void sentry_options_set_dsn (sentry_options_t* opts, const char* dsn)
{
    if (opts != nullptr)
        opts->dsn = textOrEmpty (dsn);
}

const char* sentry_options_get_dsn (const sentry_options_t* opts)
{
    return opts != nullptr ? opts->dsn.c_str() : nullptr;
}

void sentry_options_set_release (sentry_options_t* opts, const char* release)
{
    if (opts != nullptr)
        opts->release = textOrEmpty (release);
}

const char* sentry_options_get_release (const sentry_options_t* opts)
{
    return opts != nullptr ? opts->release.c_str() : nullptr;
}

void sentry_options_set_environment (sentry_options_t* opts, const char* environment)
{
    if (opts != nullptr)
        opts->environment = textOrEmpty (environment);
}

const char* sentry_options_get_environment (const sentry_options_t* opts)
{
    return opts != nullptr ? opts->environment.c_str() : nullptr;
}

void sentry_options_set_dist (sentry_options_t* opts, const char* dist)
{
    if (opts != nullptr)
        opts->dist = textOrEmpty (dist);
}

const char* sentry_options_get_dist (const sentry_options_t* opts)
{
    return opts != nullptr ? opts->dist.c_str() : nullptr;
}

void sentry_options_set_debug (sentry_options_t* opts, int debug)
{
    if (opts != nullptr)
        opts->debug = debug != 0;
}

int sentry_options_get_debug (const sentry_options_t* opts)
{
    return opts != nullptr && opts->debug ? 1 : 0;
}

void sentry_options_set_database_path (sentry_options_t* opts, const char* path)
{
    if (opts != nullptr)
        opts->databasePath = textOrEmpty (path);
}

void sentry_options_add_attachment (sentry_options_t* opts, const char* name, const char* path)
{
    if (opts != nullptr && name != nullptr && path != nullptr)
        opts->attachments.push_back ({ name, path });
}

} // extern "C"
