#pragma once

#include <sentry.h>

namespace sentry
{

/** What the process has loaded, in the forms that Sentry uses to symbolicate. */
struct LoadedModules
{
    /** A list of "elf" images (code_file, image_addr, image_size, code_id, debug_id). */
    static sentry_value_t createImageList();

    /** Gives each frame of the event's thread and exception stack traces that has
        no "function" yet the symbol and module that its address lies in. */
    static void symbolizeStacktraces (sentry_value_t event);
};

} // namespace sentry
