#pragma once

#include <sentry.h>

#include <string>
#include <vector>

namespace sentry
{

/** A file that goes along with reports: its name on the server and its path here. */
struct Attachment
{
    std::string name;
    std::string path;
};

} // namespace sentry

/** The client's options; what sentry_get_options() gives read access to. */
struct sentry_options_s
{
    std::string dsn;
    std::string release;
    std::string environment;
    std::string dist;
    std::string databasePath;
    bool debug = false;
    std::vector<sentry::Attachment> attachments;

    sentry_transport_function_t transport = nullptr;
    void* transportState = nullptr;

    sentry_logger_function_t logger = nullptr;
    void* loggerState = nullptr;
};
