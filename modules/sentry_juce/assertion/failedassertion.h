#pragma once

#include <stdexcept>

/** Thrown by every failed SENTRY_ASSERT. Nothing of ours catches it: it is meant to end the
    call chain, and the crash handler names the next report after the failed check.
*/
class failed_assertion : public std::logic_error
{
public:
    failed_assertion (const char* expression, const char* file, int line);
};
