#pragma once

#include <string>
#include <vector>

namespace sentry::transports
{

/** One HTTP request, ready for whatever HTTP layer the transport uses. */
struct PreparedHttpRequest
{
    std::string url;
    std::string method;
    /** Complete header lines, "name:value", without line ends. */
    std::vector<std::string> headers;
    std::string payload;
};

} // namespace sentry::transports
