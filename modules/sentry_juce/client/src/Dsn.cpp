#include <sentry/Dsn.h>

#include <cctype>

namespace sentry
{

namespace
{
    // The cast through unsigned char keeps bytes above 0x7f in the range std::tolower accepts.
    std::string toLowerCase (std::string_view text)
    {
        std::string lower (text);

        for (auto& c : lower)
            c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));

        return lower;
    }

    /** 1 to 65535, or 0 when the text is no such number. */
    int parsePort (std::string_view text) noexcept
    {
        // At most five digits, so the loop cannot overflow an int. "99999" passes this check and
        // is then rejected by the range test, as is "0".
        if (text.empty() || text.size() > 5)
            return 0;

        int port = 0;

        for (auto c : text)
        {
            if (c < '0' || c > '9')
                return 0;

            port = port * 10 + (c - '0');
        }

        return port <= 65535 ? port : 0;
    }
}

Dsn::Dsn (std::string_view text)
{
    const auto schemeEnd = text.find ("://");

    if (schemeEnd == std::string_view::npos)
        return;

    scheme = toLowerCase (text.substr (0, schemeEnd));

    if (scheme != "https" && scheme != "http")
        return;

    auto rest = text.substr (schemeEnd + 3);
    // Query and fragment are cut off before host and path are split.
    rest = rest.substr (0, rest.find_first_of ("?#"));

    const auto pathStart = rest.find ('/');
    auto authority = rest.substr (0, pathStart);
    auto path = pathStart == std::string_view::npos ? std::string_view() : rest.substr (pathStart + 1);

    // The last '@' ends the user info, so any earlier '@' stays part of the keys.
    const auto at = authority.rfind ('@');

    if (at == std::string_view::npos)
        return;

    const auto userInfo = authority.substr (0, at);
    const auto colon = userInfo.find (':');
    publicKey = std::string (userInfo.substr (0, colon));

    if (colon != std::string_view::npos)
        secretKey = std::string (userInfo.substr (colon + 1));

    auto hostAndPort = authority.substr (at + 1);
    std::string_view portText;

    // A bracketed IPv6 address holds colons of its own.
    const auto hostEnd = hostAndPort.rfind (']');
    // The port colon is searched for only after a closing bracket. "[::1]:9000" gives host "[::1]"
    // and port 9000, while "[::1]" alone gets the scheme's default port.
    const auto portColon = hostAndPort.find (':', hostEnd == std::string_view::npos ? 0 : hostEnd);

    if (portColon != std::string_view::npos)
    {
        portText = hostAndPort.substr (portColon + 1);
        hostAndPort = hostAndPort.substr (0, portColon);
    }

    host = std::string (hostAndPort);
    // An explicit but unusable port such as "x" or "70000" becomes 0, which makes the DSN invalid.
    // Without a port, https gets 443 and http gets 80.
    port = portColon != std::string_view::npos ? parsePort (portText)
                                               : (scheme == "https" ? 443 : 80);

    const auto lastSlash = path.rfind ('/');
    const auto prefixLength = lastSlash == std::string_view::npos ? 0 : lastSlash + 1;
    pathPrefix = std::string (path.substr (0, prefixLength));
    projectId = std::string (path.substr (prefixLength));

    // secretKey and pathPrefix may be empty; the other four parts may not.
    valid = ! publicKey.empty() && ! host.empty() && port != 0 && ! projectId.empty();
}

std::string Dsn::getApiUrl() const
{
    // The port is always written, even when it is the scheme's default.
    return scheme + "://" + host + ":" + std::to_string (port) + "/" + pathPrefix + "api/" + projectId + "/";
}

std::string Dsn::getMinidumpUrl() const
{
    if (! valid)
        return {};

    return getApiUrl() + "minidump/?sentry_key=" + publicKey;
}

std::string Dsn::getStoreUrl() const
{
    if (! valid)
        return {};

    return getApiUrl() + "store/";
}

std::string Dsn::getAttachmentUrl (const sentry_uuid_t& eventId) const
{
    if (! valid)
        return {};

    char idText[37];
    sentry_uuid_as_string (&eventId, idText);

    std::string idWithoutDashes;

    // The id's 36-character text form loses its four dashes, leaving 32 hex digits.
    for (auto c : std::string_view (idText))
        if (c != '-')
            idWithoutDashes += c;

    return getApiUrl() + "events/" + idWithoutDashes + "/attachments/?sentry_key=" + publicKey
             + "&sentry_version=7&sentry_client=" SENTRY_SDK_USER_AGENT;
}

std::string Dsn::getAuthHeader() const
{
    if (! valid)
        return {};

    std::string header = "Sentry sentry_key=" + publicKey;

    // The secret is sent only when the DSN carries one.
    if (! secretKey.empty())
        header += ", sentry_secret=" + secretKey;

    return header + ", sentry_version=7, sentry_client=" SENTRY_SDK_USER_AGENT;
}

} // namespace sentry
