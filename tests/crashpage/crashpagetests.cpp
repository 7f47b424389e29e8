#include <sentry_juce/sentry_juce.h>
#include <ProductSettings.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    constexpr auto publicKey = "0123456789abcdef0123456789abcdef";
    constexpr auto testDsn = "https://0123456789abcdef0123456789abcdef@sentry.test/26";

    juce::String feedbackAddress (const juce::String& root)
    {
        return root + "/api/0/projects/" + organisationSlug + "/" + projectSlug + "/user-feedback/";
    }

    int countOf (const juce::String& text, const juce::String& part)
    {
        auto count = 0;

        for (auto i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
            ++count;

        return count;
    }

    std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toString().toStdString();
    }

    template <typename Case>
    std::string nameOfCase (const testing::TestParamInfo<Case>& info)
    {
        return info.param.what;
    }

    /** Each test gets a crash folder of its own, and the recording stand-in for xdg-open first
        on this process's PATH, which the opener inherits.
    */
    struct CrashPageFixture : testing::Test
    {
        void SetUp() override
        {
            ASSERT_FALSE (hasChildProcess());

            root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("crashpage-tests-" + juce::String (getpid()), {}, false);
            crashFolder = root.getChildFile ("Crashes");
            openings = root.getChildFile ("openings.txt");
            ASSERT_TRUE (crashFolder.createDirectory());

            savedPath = std::getenv ("PATH");
            setenv ("PATH", (juce::String (CRASHPAGE_FIXTURES_DIR) + ":" + savedPath).toRawUTF8(), 1);
            setenv ("CRASHPAGE_OPEN_RECORD", openings.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            while (waitForOneChild())
                ;

            setenv ("PATH", savedPath.toRawUTF8(), 1);
            unsetenv ("CRASHPAGE_OPEN_RECORD");
            root.deleteRecursively();
        }

        void write (const juce::String& eventId, const juce::String& name, const juce::String& email,
                    const juce::String& dsn = testDsn)
        {
            writeCrashReportPage (crashFolder, dsn, organisationSlug, projectSlug, eventId, name, email);
        }

        juce::File pageFor (const juce::String& fileName) const    { return crashFolder.getChildFile (fileName); }

        /** Waits for the one opener that a successful write starts, and returns every call that
            the stand-in has recorded so far.
        */
        juce::StringArray openedAfterWrite()
        {
            EXPECT_TRUE (waitForOneChild()) << "no opener was started";
            return juce::StringArray::fromLines (openings.loadFileAsString().trimEnd());
        }

        static bool hasChildProcess()
        {
            return waitpid (-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
        }

        static bool waitForOneChild()
        {
            const auto deadline = juce::Time::getMillisecondCounter() + 10000;

            while (juce::Time::getMillisecondCounter() < deadline)
            {
                const auto pid = waitpid (-1, nullptr, WNOHANG);

                if (pid > 0)
                    return true;

                if (pid < 0)
                    return false;

                juce::Thread::sleep (5);
            }

            return false;
        }

        juce::File root, crashFolder, openings;
        juce::String savedPath;
    };
}

TEST (CrashPageTemplate, IsOneHundredAsciiLinesWithEachPlaceholderOnce)
{
    const std::string page (crashPageTemplate);

    for (auto c : page)
        ASSERT_TRUE (c > 0 && c < 0x7f && (c >= 0x20 || c == '\r' || c == '\n')) << "byte " << int (c);

    size_t lineEnds = 0;

    for (size_t i = 0; i < page.size(); ++i)
    {
        if (page[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && page[i - 1] == '\r') << "bare LF at " << i;
            ++lineEnds;
        }
        else if (page[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < page.size() && page[i + 1] == '\n') << "bare CR at " << i;
        }
    }

    EXPECT_EQ (lineEnds, 99u);
    EXPECT_NE (page.back(), '\n');

    for (auto placeholder : { "{event_id}", "{url}", "{dsn}", "{name}", "{email}", "{project_name}" })
    {
        const auto first = page.find (placeholder);
        EXPECT_NE (first, std::string::npos) << placeholder;
        EXPECT_EQ (page.find (placeholder, first + 1), std::string::npos) << placeholder << " twice";
    }
}

//==============================================================================
struct DsnCase
{
    const char* what;
    const char* dsn;
    const char* addressRoot;   // the feedback address up to its path
    const char* headerDsn;     // what follows "DSN " in the Authorization header
};

struct CrashPageAddress : CrashPageFixture, testing::WithParamInterface<DsnCase> {};

TEST_P (CrashPageAddress, ComesFromTheDsnsSchemeAndDomain)
{
    const auto& c = GetParam();
    write ("abc", "Ann", "", c.dsn);

    const auto page = pageFor ("UserFeedBackDialog_abc.html").loadFileAsString();
    const auto request = page.fromFirstOccurrenceOf ("$.ajax", true, false).upToFirstOccurrenceOf ("data:", false, false);
    EXPECT_TRUE (request.contains ("url: \"" + feedbackAddress (c.addressRoot) + "\",")) << request;
    EXPECT_TRUE (request.contains ("\"Authorization\": \"DSN " + juce::String (c.headerDsn) + "\"")) << request;
    EXPECT_FALSE (page.contains ("secret"));

    if (juce::String (c.dsn).contains (publicKey))
    {
        EXPECT_EQ (countOf (page, publicKey), 1) << "only in the header";
    }

    EXPECT_EQ (openedAfterWrite().size(), 1);
}

INSTANTIATE_TEST_SUITE_P (DsnForms, CrashPageAddress, testing::Values (
    DsnCase { "plain", "https://0123456789abcdef0123456789abcdef@sentry.test/26",
              "https://sentry.test",
              "https://0123456789abcdef0123456789abcdef@sentry.test/26" },
    DsnCase { "port", "https://0123456789abcdef0123456789abcdef@sentry.test:9000/26",
              "https://sentry.test:9000",
              "https://0123456789abcdef0123456789abcdef@sentry.test:9000/26" },
    DsnCase { "ipv6HostAndPort", "http://0123456789abcdef0123456789abcdef@[::1]:9000/26",
              "http://[::1]:9000",
              "http://0123456789abcdef0123456789abcdef@[::1]:9000/26" },
    DsnCase { "pathPrefix", "https://0123456789abcdef0123456789abcdef@sentry.test/relay/26",
              "https://sentry.test",
              "https://0123456789abcdef0123456789abcdef@sentry.test/relay/26" },
    // The secret key of an older DSN is left out of the world-readable page; the public key
    // alone authorises feedback.
    DsnCase { "secretKey", "https://0123456789abcdef0123456789abcdef:secret42@sentry.test/26",
              "https://sentry.test",
              "https://0123456789abcdef0123456789abcdef@sentry.test/26" },
    DsnCase { "secretKeyAndPort", "https://0123456789abcdef0123456789abcdef:secret42@sentry.test:9000/26",
              "https://sentry.test:9000",
              "https://0123456789abcdef0123456789abcdef@sentry.test:9000/26" },
    DsnCase { "noUserInfo", "http://sentry.test/26", "http://sentry.test", "http://sentry.test/26" },
    // A build option sets the DSN; inside the script it is a string literal like any other.
    DsnCase { "scriptBreakingCharacters", R"(https://0123456789abcdef0123456789abcdef@a"b\c/26</script>)",
              R"(https://a\"b\\c)",
              R"(https://0123456789abcdef0123456789abcdef@a\"b\\c/26\x3c/script\x3e)" }),
    nameOfCase<DsnCase>);

//==============================================================================
struct ValueCase
{
    const char* what;
    const char* eventId;
    const char* name;    // UTF-8
    const char* email;
    std::vector<std::string> expected;   // UTF-8 bytes the page file holds
};

struct CrashPageValues : CrashPageFixture, testing::WithParamInterface<ValueCase> {};

TEST_P (CrashPageValues, AreFilledInAsWritten)
{
    const auto& c = GetParam();
    write (juce::String::fromUTF8 (c.eventId), juce::String::fromUTF8 (c.name), juce::String::fromUTF8 (c.email));

    const auto pages = crashFolder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    ASSERT_EQ (pages.size(), 1);
    const auto bytes = readBytes (pages[0]);

    for (auto& expected : c.expected)
        EXPECT_NE (bytes.find (expected), std::string::npos) << "missing: " << expected;

    EXPECT_EQ (openedAfterWrite().size(), 1);
}

INSTANTIATE_TEST_SUITE_P (Values, CrashPageValues, testing::Values (
    ValueCase { "placeholderInsideName", "abc", "Ann {email} Lee", "ann@example.test",
                { R"(id="name" name="name" value="Ann {email} Lee")" } },
    ValueCase { "placeholdersInsideEventId", "{dsn}{url}{name}", "Ann", "",
                { R"(id="event_id" name="event_id" value="{dsn}{url}{name}")", R"(value="Ann")" } },
    ValueCase { "earlierPlaceholderInsideEmail", "abc", "Ann", "x{name}{event_id}y",
                { R"(id="email" name="email" value="x{name}{event_id}y")" } },
    ValueCase { "quoteAmpersandAndBrackets", "abc", R"(Bob "B" & O'Neil <i>)", "",
                { R"(value="Bob &quot;B&quot; &amp; O&#39;Neil &lt;i&gt;")" } },
    ValueCase { "eventIdEscapedInHiddenField", R"(a"b<c>&d)", "Ann", "",
                { R"(id="event_id" name="event_id" value="a&quot;b&lt;c&gt;&amp;d")" } },
    ValueCase { "emptyEventId", "", "Ann", "",
                { R"(id="event_id" name="event_id" value="")" } },
    ValueCase { "nonAsciiNameAsUtf8", "abc", "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m \xe6\x97\xa5\xe6\x9c\xac", "",
                { "value=\"Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m \xe6\x97\xa5\xe6\x9c\xac\"" } },
    ValueCase { "emptyEmailShowsItsPlaceholder", "abc", "Ann", "",
                { R"(id="email" name="email" value="" placeholder="EMAIL")" } },
    ValueCase { "lineFeedInNameBecomesCrLf", "abc", "two\nlines", "",
                { "value=\"two\r\nlines\"" } },
    ValueCase { "productNameInSubtitle", "abc", "Ann", "",
                { std::string ("<h3>") + productName + " or another plugin just crashed." } }),
    nameOfCase<ValueCase>);

//==============================================================================
struct FileNameCase
{
    const char* what;
    const char* eventId;
    const char* fileName;
};

struct CrashPageFileName : CrashPageFixture, testing::WithParamInterface<FileNameCase> {};

TEST_P (CrashPageFileName, StaysInTheCrashFolderAndIsOpenedAsOneArgument)
{
    const auto& c = GetParam();
    write (c.eventId, "Ann", "");

    const auto page = pageFor (c.fileName);
    const auto inFolder = crashFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                      juce::File::FollowSymlinks::no);
    ASSERT_EQ (inFolder.size(), 1);
    EXPECT_EQ (inFolder[0], page);

    EXPECT_EQ (openedAfterWrite(), juce::StringArray ("[" + page.getFullPathName() + "]"));
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "only the crash folder and the record";
}

INSTANTIATE_TEST_SUITE_P (EventIds, CrashPageFileName, testing::Values (
    FileNameCase { "ordinary", "0123456789abcdef0123456789abcdef",
                   "UserFeedBackDialog_0123456789abcdef0123456789abcdef.html" },
    FileNameCase { "parentFolders", "../../outside/x", "UserFeedBackDialog_....outsidex.html" },
    FileNameCase { "forbiddenCharacters", "a\\b:c*d?e\"f<g>h|i", "UserFeedBackDialog_abcdefghi.html" },
    FileNameCase { "controlCharacters", "tab\there\nnew\x7f", "UserFeedBackDialog_tabherenew.html" },
    FileNameCase { "empty", "", "UserFeedBackDialog_.html" },
    FileNameCase { "shellCharacters", "$(echo x); `echo y` 'z' & w", "UserFeedBackDialog_$(echo x); `echo y` 'z' & w.html" }),
    nameOfCase<FileNameCase>);

//==============================================================================
TEST_F (CrashPageFixture, FileHasCrLfLineEndsAndNoByteOrderMark)
{
    write ("abc", "two\nlines", "");
    const auto bytes = readBytes (pageFor ("UserFeedBackDialog_abc.html"));

    EXPECT_EQ (bytes.rfind ("<html>\r\n", 0), 0u) << "must begin with the page, without a byte-order mark";

    size_t crLf = 0;

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
            ++crLf;
        }
    }

    EXPECT_EQ (crLf, 100u);   // the template's 99 and the one in the name
    EXPECT_EQ (openedAfterWrite().size(), 1);
}

TEST_F (CrashPageFixture, UnwritableFolderWritesAndOpensNothing)
{
    const auto plainFile = root.getChildFile ("plain.txt");
    ASSERT_TRUE (plainFile.replaceWithText ("not a folder"));

    for (const auto& folder : { root.getChildFile ("missing"), plainFile })
    {
        writeCrashReportPage (folder, testDsn, organisationSlug, projectSlug, "abc", "Ann", "");

        EXPECT_FALSE (root.getChildFile ("missing").exists());
        EXPECT_EQ (plainFile.loadFileAsString(), "not a folder");
        EXPECT_FALSE (hasChildProcess()) << folder.getFullPathName();
    }

    EXPECT_FALSE (openings.exists());
}

TEST_F (CrashPageFixture, ShortWriteKeepsTheEarlierPageAndOpensNothing)
{
    write ("abc", "First", "");
    EXPECT_EQ (openedAfterWrite().size(), 1);

    const auto page = pageFor ("UserFeedBackDialog_abc.html");
    const auto firstPage = page.loadFileAsString();

    {
        // A limit on file size stands in for a full disk: write() stops short.
        rlimit saved {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
        auto limited = saved;
        limited.rlim_cur = 1024;
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

        write ("abc", "Second", "");

        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    EXPECT_EQ (page.loadFileAsString(), firstPage);
    EXPECT_EQ (crashFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "temporary file left";
    EXPECT_FALSE (hasChildProcess());

    // The next call with the same event id replaces the page.
    write ("abc", "Third", "");
    EXPECT_TRUE (page.loadFileAsString().contains ("value=\"Third\""));
    EXPECT_EQ (openedAfterWrite().size(), 2);
}
