/*
 * Implements the C functions that create, free, fill in and read sentry_options_s. The text
 * options share one setter and one getter through a pointer to the string member. Every function
 * here accepts a null options pointer: setters then do nothing and getters return null or 0.
 */
#include <sentry/Options.h>

namespace
{
    using TextOption = std::string sentry_options_s::*;

    // A null text stores an empty string, so the getter never returns null for options that exist.
    void setText (sentry_options_t* opts, TextOption option, const char* text)
    {
        if (opts != nullptr)
            opts->*option = text != nullptr ? text : "";
    }

    const char* getText (const sentry_options_t* opts, TextOption option)
    {
        // The returned pointer stays valid only until that option is set again or the options are
        // freed.
        return opts != nullptr ? (opts->*option).c_str() : nullptr;
    }
}

extern "C"
{

sentry_options_t* sentry_options_new (void)
{
    // The options live on the heap and go back either through sentry_options_free or to
    // sentry_init, which takes ownership of them.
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
    // A null func is stored as given; Client::capture then sends nothing.
    opts->transportState = state;
}

void sentry_options_set_logger (sentry_options_t* opts, sentry_logger_function_t func, void* state)
{
    if (opts == nullptr)
        return;

    opts->logger = func;
    opts->loggerState = state;
}

void sentry_options_set_dsn (sentry_options_t* opts, const char* dsn)                  { setText (opts, &sentry_options_s::dsn, dsn); }
const char* sentry_options_get_dsn (const sentry_options_t* opts)                       { return getText (opts, &sentry_options_s::dsn); }
void sentry_options_set_release (sentry_options_t* opts, const char* release)          { setText (opts, &sentry_options_s::release, release); }
const char* sentry_options_get_release (const sentry_options_t* opts)                   { return getText (opts, &sentry_options_s::release); }
void sentry_options_set_environment (sentry_options_t* opts, const char* environment)  { setText (opts, &sentry_options_s::environment, environment); }
const char* sentry_options_get_environment (const sentry_options_t* opts)               { return getText (opts, &sentry_options_s::environment); }
void sentry_options_set_dist (sentry_options_t* opts, const char* dist)                { setText (opts, &sentry_options_s::dist, dist); }
const char* sentry_options_get_dist (const sentry_options_t* opts)                      { return getText (opts, &sentry_options_s::dist); }
void sentry_options_set_database_path (sentry_options_t* opts, const char* path)       { setText (opts, &sentry_options_s::databasePath, path); }

void sentry_options_set_debug (sentry_options_t* opts, int debug)
{
    // Any nonzero value turns debug on, and the getter then reports exactly 1.
    if (opts != nullptr)
        opts->debug = debug != 0;
}

int sentry_options_get_debug (const sentry_options_t* opts)
{
    return opts != nullptr && opts->debug ? 1 : 0;
}

void sentry_options_add_attachment (sentry_options_t* opts, const char* name, const char* path)
{
    // An attachment with a null name or path is ignored; duplicates are kept in order.
    if (opts != nullptr && name != nullptr && path != nullptr)
        opts->attachments.push_back ({ name, path });
}

} // extern "C"
