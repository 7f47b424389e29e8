#pragma once

#include <sentry.h>

#include <string>
#include <string_view>

namespace sentry
{

/** A parsed DSN: scheme://publicKey[:secretKey]@host[:port]/[pathPrefix/]projectId

    A DSN is valid when its scheme is http or https and it has a public key,
    a host and a project id. The endpoint addresses are built from valid DSNs
    only; for an invalid one they are empty.
*/
class Dsn
{
public:
    /** An invalid DSN. */
    Dsn() = default;
    /** Parses the text; check isValid() before use. */
    explicit Dsn (std::string_view text);

    bool isValid() const noexcept                       { return valid; }

    /** "http" or "https". */
    const std::string& getScheme() const noexcept       { return scheme; }
    const std::string& getPublicKey() const noexcept    { return publicKey; }
    /** Empty when the DSN has none. */
    const std::string& getSecretKey() const noexcept    { return secretKey; }
    const std::string& getHost() const noexcept         { return host; }
    /** The DSN's own port, else 443 for https and 80 for http. */
    int getPort() const noexcept                        { return port; }
    /** The path before the project id without its leading "/", e.g. "" or "sentry/". */
    const std::string& getPathPrefix() const noexcept   { return pathPrefix; }
    const std::string& getProjectId() const noexcept    { return projectId; }

    /** scheme://host:port/{prefix}api/{project}/minidump/?sentry_key={key} */
    std::string getMinidumpUrl() const;
    /** scheme://host:port/{prefix}api/{project}/store/ */
    std::string getStoreUrl() const;
    /** scheme://host:port/{prefix}api/{project}/events/{id without dashes}/attachments/
        ?sentry_key={key}&sentry_version=7&sentry_client=sentry-native/0.1.4 */
    std::string getAttachmentUrl (const sentry_uuid_t& eventId) const;
    /** The value of the x-sentry-auth header:
        "Sentry sentry_key={key}[, sentry_secret={secret}], sentry_version=7, sentry_client=sentry-native/0.1.4" */
    std::string getAuthHeader() const;

private:
    std::string getApiUrl() const;

    bool valid = false;
    std::string scheme, publicKey, secretKey, host;
    int port = 0;
    std::string pathPrefix, projectId;
};

} // namespace sentry
