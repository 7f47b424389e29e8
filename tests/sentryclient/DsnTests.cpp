#include <sentry/Dsn.h>

#include <gtest/gtest.h>

namespace
{
    const char* const key = "0123456789abcdef0123456789abcdef";

    struct ValidCase
    {
        std::string text;
        std::string scheme, publicKey, secretKey, host;
        int port;
        std::string pathPrefix, projectId;
        std::string minidumpUrl, storeUrl, attachmentUrl, authHeader;
    };

    const std::string clientQuery = "&sentry_version=7&sentry_client=sentry-native/0.1.4";
    const std::string authTail = ", sentry_version=7, sentry_client=sentry-native/0.1.4";
    const std::string eventHex = "0123abcd456789abcdef0123456789ab";

    sentry_uuid_t testEventId()
    {
        return sentry_uuid_from_string ("0123abcd-4567-89ab-cdef-0123456789ab");
    }
}

TEST (Dsn, ValidFormsAndTheirEndpoints)
{
    const std::string k = key;

    const ValidCase cases[] = {
        { "https://" + k + "@crash.example.com/26",
          "https", k, "", "crash.example.com", 443, "", "26",
          "https://crash.example.com:443/api/26/minidump/?sentry_key=" + k,
          "https://crash.example.com:443/api/26/store/",
          "https://crash.example.com:443/api/26/events/" + eventHex + "/attachments/?sentry_key=" + k + clientQuery,
          "Sentry sentry_key=" + k + authTail },

        { "https://" + k + "@crash.example.com:9000/5",
          "https", k, "", "crash.example.com", 9000, "", "5",
          "https://crash.example.com:9000/api/5/minidump/?sentry_key=" + k,
          "https://crash.example.com:9000/api/5/store/",
          "https://crash.example.com:9000/api/5/events/" + eventHex + "/attachments/?sentry_key=" + k + clientQuery,
          "Sentry sentry_key=" + k + authTail },

        { "https://" + k + "@example.com/sentry/relay/7",
          "https", k, "", "example.com", 443, "sentry/relay/", "7",
          "https://example.com:443/sentry/relay/api/7/minidump/?sentry_key=" + k,
          "https://example.com:443/sentry/relay/api/7/store/",
          "https://example.com:443/sentry/relay/api/7/events/" + eventHex + "/attachments/?sentry_key=" + k + clientQuery,
          "Sentry sentry_key=" + k + authTail },

        { "https://public:secret@example.com/3",
          "https", "public", "secret", "example.com", 443, "", "3",
          "https://example.com:443/api/3/minidump/?sentry_key=public",
          "https://example.com:443/api/3/store/",
          "https://example.com:443/api/3/events/" + eventHex + "/attachments/?sentry_key=public" + clientQuery,
          "Sentry sentry_key=public, sentry_secret=secret" + authTail },

        { "http://key@127.0.0.1/1",
          "http", "key", "", "127.0.0.1", 80, "", "1",
          "http://127.0.0.1:80/api/1/minidump/?sentry_key=key",
          "http://127.0.0.1:80/api/1/store/",
          "http://127.0.0.1:80/api/1/events/" + eventHex + "/attachments/?sentry_key=key" + clientQuery,
          "Sentry sentry_key=key" + authTail },

        { "HTTP://key@[::1]:8000/2?ignored#too",
          "http", "key", "", "[::1]", 8000, "", "2",
          "http://[::1]:8000/api/2/minidump/?sentry_key=key",
          "http://[::1]:8000/api/2/store/",
          "http://[::1]:8000/api/2/events/" + eventHex + "/attachments/?sentry_key=key" + clientQuery,
          "Sentry sentry_key=key" + authTail },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const sentry::Dsn dsn (c.text);

        ASSERT_TRUE (dsn.isValid());
        EXPECT_EQ (dsn.getScheme(), c.scheme);
        EXPECT_EQ (dsn.getPublicKey(), c.publicKey);
        EXPECT_EQ (dsn.getSecretKey(), c.secretKey);
        EXPECT_EQ (dsn.getHost(), c.host);
        EXPECT_EQ (dsn.getPort(), c.port);
        EXPECT_EQ (dsn.getPathPrefix(), c.pathPrefix);
        EXPECT_EQ (dsn.getProjectId(), c.projectId);

        EXPECT_EQ (dsn.getMinidumpUrl(), c.minidumpUrl);
        EXPECT_EQ (dsn.getStoreUrl(), c.storeUrl);
        EXPECT_EQ (dsn.getAttachmentUrl (testEventId()), c.attachmentUrl);
        EXPECT_EQ (dsn.getAuthHeader(), c.authHeader);
    }
}

TEST (Dsn, InvalidFormsBuildNoEndpoints)
{
    const std::string k = key;

    const std::string cases[] = {
        "",
        k + "@example.com/26",                  // no scheme
        "ftp://" + k + "@example.com/26",       // not http(s)
        "file:///etc/passwd",
        "https://example.com/26",               // no key
        "https://@example.com/26",              // empty key
        "https://:secret@example.com/26",       // secret without public key
        "https://" + k + "@example.com",        // no project id
        "https://" + k + "@example.com/",
        "https://" + k + "@example.com/26/",
        "https://" + k + "@/26",                // no host
        "https://" + k + "@example.com:/26",    // empty port
        "https://" + k + "@example.com:http/26",
        "https://" + k + "@example.com:0/26",
        "https://" + k + "@example.com:65536/26",
    };

    for (auto& text : cases)
    {
        SCOPED_TRACE (text);
        const sentry::Dsn dsn (text);

        EXPECT_FALSE (dsn.isValid());
        EXPECT_EQ (dsn.getMinidumpUrl(), "");
        EXPECT_EQ (dsn.getStoreUrl(), "");
        EXPECT_EQ (dsn.getAttachmentUrl (testEventId()), "");
        EXPECT_EQ (dsn.getAuthHeader(), "");
    }

    EXPECT_FALSE (sentry::Dsn().isValid());
}
