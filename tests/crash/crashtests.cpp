// The crash road seen from outside: a host process of ours loads a plug-in library, the plug-in
// crashes (or the host does), and the tests read what came out: the process's end, the upload
// at a stand-in Sentry server, the log file, the crash folder and the page that was opened.
//
// Every crash happens in a child process with its own HOME, under a deadline.
//
// The upload itself is checked with the crash test library (tests/fixtures/crashplugin), whose
// DSN points at the stand-in server. The real VST2 and VST3 keep their build-time DSN; their
// upload is sent through a local proxy that refuses it, which keeps the network local and
// shows where the upload was headed.

#include "childrun.h"

#include <LocalHttpServer.h>
#include <standinsentryserver.h>

#include <ProductSettings.h>
#include <juce_core/juce_core.h>
#include <sentry/Dsn.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace
{
    namespace fs = std::filesystem;
    using testfixtures::FormPart;
    using testfixtures::StandInSentryServer;

    constexpr auto childTimeout = std::chrono::seconds (90);
    constexpr auto openerTimeout = std::chrono::seconds (20);
    constexpr auto toolTimeout = std::chrono::seconds (60);

    constexpr auto replyEventId = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

    /** The pieces between separators; a separator at the end ends the last piece. */
    std::vector<std::string> split (const std::string& text, char separator)
    {
        std::vector<std::string> pieces;
        std::istringstream stream (text);

        for (std::string piece; std::getline (stream, piece, separator);)
            pieces.push_back (piece);

        return pieces;
    }

    /** Lines without their ends; JUCE's log ends its lines with CR LF. */
    std::vector<std::string> splitLines (const std::string& text)
    {
        auto lines = split (text, '\n');

        for (auto& line : lines)
            if (! line.empty() && line.back() == '\r')
                line.pop_back();

        return lines;
    }

    bool contains (const std::string& text, const std::string& part)
    {
        return text.find (part) != std::string::npos;
    }

    std::vector<fs::path> filesWithExtension (const fs::path& folder, const std::string& extension)
    {
        std::vector<fs::path> files;
        std::error_code error;

        for (const auto& entry : fs::directory_iterator (folder, error))
            if (entry.path().extension() == extension)
                files.push_back (entry.path());

        return files;
    }

    /** A port on 127.0.0.1 that refuses connections: bound, never listening, so that nothing
        else can take it while the test runs.
    */
    class RefusingPort
    {
    public:
        RefusingPort()
        {
            socketHandle = ::socket (AF_INET, SOCK_STREAM, 0);

            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t length = sizeof (address);

            if (::bind (socketHandle, reinterpret_cast<sockaddr*> (&address), length) == 0
                && ::getsockname (socketHandle, reinterpret_cast<sockaddr*> (&address), &length) == 0)
                port = ntohs (address.sin_port);
        }

        ~RefusingPort()    { ::close (socketHandle); }

        int getPort() const noexcept    { return port; }

    private:
        int socketHandle = -1, port = 0;
    };

    /** The fields of minidump_stackwalk -m's top frame on the crashing thread:
        thread|frame|module|function|file|line|offset, plus the crash reason.
    */
    struct CrashingFrame
    {
        std::string reason;
        std::vector<std::string> fields;
    };

    CrashingFrame readCrashingFrame (const fs::path& dump, const fs::path& workFolder)
    {
        const auto run = runChild ({ MINIDUMP_STACKWALK_PATH, "-m", dump.string() }, {}, workFolder, toolTimeout);
        EXPECT_TRUE (run.exitedWith (0)) << run.describe();

        CrashingFrame frame;
        std::string topFramePrefix;
        const auto lines = splitLines (run.output);

        for (const auto& line : lines)
        {
            const auto fields = split (line, '|');

            if (fields.size() >= 4 && fields[0] == "Crash")
            {
                frame.reason = fields[1];
                topFramePrefix = fields[3] + "|0|";
            }
        }

        for (const auto& line : lines)
            if (! topFramePrefix.empty() && line.rfind (topFramePrefix, 0) == 0)
                frame.fields = split (line, '|');

        return frame;
    }

    juce::var parseJson (const std::string& text)
    {
        return juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    }

    std::string textOf (const juce::var& value)
    {
        return value.toString().toStdString();
    }
}

//==============================================================================
/** One child host run with a fresh HOME, and what it left there. */
class CrashRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto pattern = (fs::temp_directory_path() / "quorzel-crash-XXXXXX").string();
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
        root = pattern;
        home = root / "home";
        fs::create_directories (home);
        fs::create_directories (root / "bin");

        // The desktop's opener, first on PATH: records the documents it is asked to open.
        const auto opener = root / "bin" / "xdg-open";
        std::ofstream (opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << openedRecord().string() << "'\n";
        fs::permissions (opener, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    /** morePlugins: format and library pairs that the host loads after the first plug-in. */
    ChildRun runHost (const std::string& format, const std::string& library, const std::string& where,
                      const std::string& how, const std::vector<std::string>& extraEnvironment,
                      Tracing tracing = Tracing::none, const std::vector<std::string>& morePlugins = {})
    {
        std::vector<std::string> environment {
            "HOME=" + home.string(),
            "PATH=" + (root / "bin").string() + ":/usr/local/bin:/usr/bin:/bin",
            "LANG=C.UTF-8"
        };

        // The plug-ins ask JUCE about the display; the test runs under its own Xvfb.
        for (const auto* name : { "DISPLAY", "XAUTHORITY" })
            if (const auto* value = std::getenv (name))
                environment.push_back (std::string (name) + "=" + value);

        environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());

        std::vector<std::string> arguments { CRASH_HOST_PATH, format, library, where, how };
        arguments.insert (arguments.end(), morePlugins.begin(), morePlugins.end());

        return runChild (arguments, environment, root, childTimeout, tracing);
    }

    ChildRun runCrashPlugin (const std::string& where, const std::string& how, const std::string& dsn,
                             Tracing tracing = Tracing::none)
    {
        return runHost ("crash-plugin", CRASH_PLUGIN_PATH, where, how, { "QUORZEL_CRASH_PLUGIN_DSN=" + dsn }, tracing);
    }

    fs::path openedRecord() const    { return root / "opened.txt"; }

    /** The log files that the plug-ins began in this HOME, one for each. */
    std::vector<fs::path> findLogFiles() const
    {
        return filesWithExtension (home / ".config" / "Logs", ".log");
    }

    /** The one log file that the plug-in began in this HOME. */
    fs::path findLogFile() const
    {
        const auto logs = findLogFiles();
        EXPECT_EQ (logs.size(), 1u);
        return logs.empty() ? fs::path() : logs.front();
    }

    std::vector<std::string> readLog() const
    {
        return splitLines (readWholeFile (findLogFile()));
    }

    std::string lastLogLine() const
    {
        const auto log = readLog();
        return log.empty() ? std::string() : log.back();
    }

    /** The crash folder that the logs name; plug-ins of one product share it. */
    fs::path findCrashFolder() const
    {
        const std::string prefix = "Crash database is at ";

        for (const auto& log : findLogFiles())
            for (const auto& line : splitLines (readWholeFile (log)))
                if (line.rfind (prefix, 0) == 0)
                    return line.substr (prefix.size());

        ADD_FAILURE() << "the log names no crash folder";
        return {};
    }

    fs::path pageFor (const std::string& eventId) const
    {
        return findCrashFolder() / ("UserFeedBackDialog_" + eventId + ".html");
    }

    /** The page was written and handed to the desktop's opener. */
    void expectPageOpened (const std::string& eventId) const
    {
        const auto page = pageFor (eventId);
        EXPECT_TRUE (fs::is_regular_file (page)) << page;

        ASSERT_TRUE (waitForLine (openedRecord(), openerTimeout)) << "the opener was not called";
        EXPECT_EQ (splitLines (readWholeFile (openedRecord())), std::vector<std::string> { page.string() });
    }

    /** Nothing of the crash road ran: no dump, no page, no upload logged. A process that ends
        while a dump on request is handed over leaves that one dump behind.
    */
    void expectCrashLeftAlone (std::size_t dumpsOnRequest = 0) const
    {
        const auto crashFolder = findCrashFolder();
        EXPECT_EQ (filesWithExtension (crashFolder, ".dmp").size(), dumpsOnRequest);
        EXPECT_TRUE (filesWithExtension (crashFolder, ".html").empty());

        for (const auto& line : readLog())
            EXPECT_EQ (line.rfind ("event id:", 0), std::string::npos) << line;
    }

    fs::path root, home;
};

//==============================================================================
TEST_F (CrashRoadTest, CrashInsidePluginIsUploadedWithEventDumpAndLog)
{
    StandInSentryServer server (replyEventId);
    ASSERT_TRUE (server.isRunning());

    const auto run = runCrashPlugin ("plugin", "null-write", server.getDsn());

    // Reported, and then the process ends by its signal as it would have without us.
    EXPECT_TRUE (run.diedBySignal (SIGSEGV)) << run.describe();
    EXPECT_TRUE (contains (run.output, "loaded\n")) << run.describe();
    EXPECT_FALSE (contains (run.output, "host handler")) << run.describe();

    const auto uploads = server.getMinidumpUploads();
    ASSERT_EQ (server.getRequests().size(), 1u);
    ASSERT_EQ (uploads.size(), 1u);

    const auto& request = uploads.front().request;
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.target, StandInSentryServer::getMinidumpPath() + "?sentry_key=" + StandInSentryServer::getPublicKey());

    ASSERT_TRUE (uploads.front().parts.has_value()) << "no well-formed multipart form:\n" << request.body.substr (0, 400);
    const auto& parts = *uploads.front().parts;
    const auto logFile = findLogFile();
    ASSERT_EQ (parts.size(), 3u);

    EXPECT_EQ (parts[0].name, "sentry");
    EXPECT_FALSE (parts[0].fileName.has_value());

    EXPECT_EQ (parts[1].name, "upload_file_minidump");
    EXPECT_EQ (parts[1].fileName, "upload_file_minidump");
    EXPECT_EQ (parts[1].contentType, "application/octet-stream");
    EXPECT_EQ (parts[1].content.rfind ("MDMP", 0), 0u) << "the minidump part holds no minidump";

    EXPECT_EQ (parts[2].name, logFile.filename().string());
    EXPECT_EQ (parts[2].fileName, logFile.filename().string());
    EXPECT_EQ (parts[2].contentType, "application/octet-stream");
    EXPECT_TRUE (contains (parts[2].content, "Crash plug-in started"));

    // The event: fatal, named "CRASH!" with no failed check pending, with the scope and the
    // whole log as it stood when the report began.
    const auto event = parseJson (parts[0].content);
    ASSERT_TRUE (event.isObject()) << parts[0].content;
    EXPECT_EQ (textOf (event["level"]), "fatal");
    EXPECT_EQ (textOf (event["transaction"]), "CRASH!");
    EXPECT_FALSE (textOf (event["event_id"]).empty());
    EXPECT_TRUE (event["tags"].hasProperty ("Plugin Host"));
    EXPECT_TRUE (event["tags"].hasProperty ("Wrapper Type"));
    EXPECT_TRUE (event["contexts"]["os"].hasProperty ("name"));
    EXPECT_TRUE (event["contexts"]["device"].hasProperty ("name"));
    EXPECT_EQ (textOf (event["extra"]["Log"]), parts[2].content);

    // The uploaded dump shows the crash where it happened: in the plug-in's own library.
    const auto dump = root / "uploaded.dmp";
    std::ofstream (dump, std::ios::binary) << parts[1].content;
    const auto frame = readCrashingFrame (dump, root);
    EXPECT_EQ (frame.reason.rfind ("SIGSEGV", 0), 0u) << frame.reason;
    ASSERT_GE (frame.fields.size(), 3u) << "no top frame for the crashing thread";
    EXPECT_EQ (frame.fields[2], fs::path (CRASH_PLUGIN_PATH).filename().string());

    // Afterwards: the dump is gone, the upload is logged, and the page for the event is open.
    EXPECT_TRUE (filesWithExtension (findCrashFolder(), ".dmp").empty());

    const auto log = readLog();
    ASSERT_GE (log.size(), 2u);
    EXPECT_EQ (log[log.size() - 2], "Attaching: " + logFile.string());
    EXPECT_EQ (log.back(), std::string ("event id:") + replyEventId);

    expectPageOpened (replyEventId);
    EXPECT_TRUE (contains (readWholeFile (pageFor (replyEventId)), replyEventId));
}

//==============================================================================
struct ClaimedCrash
{
    const char* how;
    int signalNumber;
    const char* transactionPattern;
};

void PrintTo (const ClaimedCrash& crash, std::ostream* stream)
{
    *stream << crash.how;
}

class ClaimedCrashTest : public CrashRoadTest,
                         public ::testing::WithParamInterface<ClaimedCrash>
{
};

TEST_P (ClaimedCrashTest, EveryCrashWithOurFrameOnTheStackIsReported)
{
    const auto& crash = GetParam();
    StandInSentryServer server (replyEventId);
    ASSERT_TRUE (server.isRunning());

    const auto run = runCrashPlugin ("plugin", crash.how, server.getDsn());
    EXPECT_TRUE (run.diedBySignal (crash.signalNumber)) << run.describe();
    EXPECT_FALSE (contains (run.output, "host handler")) << run.describe();

    const auto uploads = server.getMinidumpUploads();
    ASSERT_EQ (uploads.size(), 1u);
    ASSERT_TRUE (uploads.front().parts.has_value());
    ASSERT_FALSE (uploads.front().parts->empty());

    const auto event = parseJson (uploads.front().parts->front().content);
    EXPECT_TRUE (std::regex_match (textOf (event["transaction"]), std::regex (crash.transactionPattern)))
        << textOf (event["transaction"]);

    EXPECT_TRUE (filesWithExtension (findCrashFolder(), ".dmp").empty());
    expectPageOpened (replyEventId);
}

INSTANTIATE_TEST_SUITE_P (
    CrashPlugin, ClaimedCrashTest,
    ::testing::Values (
        // The walk passes the C library's frames and finds ours below them.
        ClaimedCrash { "system-library", SIGSEGV, "CRASH!" },
        // The crashed frame lies in no module; the call that got there was ours.
        ClaimedCrash { "null-call", SIGSEGV, "CRASH!" },
        // The handler runs on its own small stack; the report has one of its own.
        ClaimedCrash { "stack-overflow", SIGSEGV, "CRASH!" },
        // An uncaught failed check ends in abort(); the report is named after the check.
        ClaimedCrash { "failed-assertion", SIGABRT, "Failed Assertion 'checkHolds' in crashplugin\\.cpp:[0-9]+" }),
    [] (const auto& testParam)
    {
        auto name = std::string (testParam.param.how);
        name.erase (std::remove (name.begin(), name.end(), '-'), name.end());
        return name;
    });

//==============================================================================
TEST_F (CrashRoadTest, HostCrashOnItsOwnThreadGoesToTheHostsHandler)
{
    StandInSentryServer server (replyEventId);
    ASSERT_TRUE (server.isRunning());

    const auto run = runCrashPlugin ("host-thread", "", server.getDsn());

    EXPECT_TRUE (run.exitedWith (3)) << run.describe();
    EXPECT_TRUE (contains (run.output, "host handler: " + std::to_string (SIGSEGV) + "\n")) << run.describe();
    EXPECT_TRUE (server.getRequests().empty());
    expectCrashLeftAlone();
}

TEST_F (CrashRoadTest, CrashHandedBackByALaterPluginReachesTheEarlierOnesHandler)
{
    StandInSentryServer server (replyEventId);
    testfixtures::LocalHttpServer refusingProxy;
    ASSERT_TRUE (server.isRunning() && refusingProxy.isRunning());

    // The VST2 is loaded second: its handler is asked first, finds no frame of its own and
    // hands the crash back to the crash plug-in's handler, which reports it.
    const auto run = runHost ("crash-plugin", CRASH_PLUGIN_PATH, "plugin", "null-write",
                              { "QUORZEL_CRASH_PLUGIN_DSN=" + server.getDsn(), "https_proxy=" + refusingProxy.getBaseUrl() },
                              Tracing::none, { "vst2", QUORZEL_VST2_PATH });

    EXPECT_TRUE (run.diedBySignal (SIGSEGV)) << run.describe();
    EXPECT_FALSE (contains (run.output, "host handler")) << run.describe();
    EXPECT_TRUE (refusingProxy.getRequests().empty());

    const auto uploads = server.getMinidumpUploads();
    ASSERT_EQ (uploads.size(), 1u);
    ASSERT_TRUE (uploads.front().parts.has_value());
    ASSERT_FALSE (uploads.front().parts->empty());
    const auto event = parseJson (uploads.front().parts->front().content);
    EXPECT_TRUE (contains (textOf (event["extra"]["Log"]), "Crash plug-in started"));

    // Each plug-in keeps its own log; only the one that claimed the crash logs an upload.
    const auto logs = findLogFiles();
    ASSERT_EQ (logs.size(), 2u);
    int logsWithUpload = 0;

    for (const auto& log : logs)
    {
        const auto text = readWholeFile (log);
        const auto uploaded = contains (text, "\nevent id:");
        logsWithUpload += uploaded ? 1 : 0;
        EXPECT_EQ (uploaded, contains (text, "Crash plug-in started")) << log;
    }

    EXPECT_EQ (logsWithUpload, 1);
    expectPageOpened (replyEventId);
}

TEST_F (CrashRoadTest, UnderADebuggerNoHandlerIsInstalled)
{
    StandInSentryServer server (replyEventId);
    ASSERT_TRUE (server.isRunning());

    // The crash goes to the debugger, which passes it on: the host's handler gets it.
    const auto run = runCrashPlugin ("plugin", "null-write", server.getDsn(), Tracing::asDebugger);

    EXPECT_TRUE (run.exitedWith (3)) << run.describe();
    EXPECT_TRUE (contains (run.output, "host handler: " + std::to_string (SIGSEGV) + "\n")) << run.describe();
    EXPECT_TRUE (server.getRequests().empty());
    expectCrashLeftAlone();
}

TEST_F (CrashRoadTest, ServerThatIsDownStillEndsLikeAReportedCrash)
{
    const RefusingPort port;
    ASSERT_NE (port.getPort(), 0);
    const auto dsn = "http://" + StandInSentryServer::getPublicKey() + "@127.0.0.1:" + std::to_string (port.getPort()) + "/42";

    const auto run = runCrashPlugin ("plugin", "null-write", dsn);

    EXPECT_TRUE (run.diedBySignal (SIGSEGV)) << run.describe();
    EXPECT_FALSE (contains (run.output, "host handler")) << run.describe();

    EXPECT_EQ (lastLogLine(), "event id:");
    EXPECT_TRUE (filesWithExtension (findCrashFolder(), ".dmp").empty());
    expectPageOpened ("");
}

TEST_F (CrashRoadTest, PageOpenerGetsNoneOfTheHostsDescriptors)
{
    StandInSentryServer server (replyEventId);
    ASSERT_TRUE (server.isRunning());

    // This opener writes down the descriptors it was started with, in place of the documents.
    const auto opener = root / "bin" / "xdg-open";
    const auto record = root / "opener-descriptors.txt";
    fs::remove (opener);
    fs::create_symlink (OPENER_DESCRIPTORS_PATH, opener);

    // The host holds a file on descriptor 7 and a listening socket on 8, as a DAW may.
    const auto run = runHost ("crash-plugin", CRASH_PLUGIN_PATH, "plugin", "null-write",
                              { "QUORZEL_CRASH_PLUGIN_DSN=" + server.getDsn(),
                                "CRASH_HOST_HOLD_DESCRIPTORS=1",
                                "OPENER_DESCRIPTORS_RECORD=" + record.string() });

    EXPECT_TRUE (run.diedBySignal (SIGSEGV)) << run.describe();
    ASSERT_TRUE (waitForLine (record, openerTimeout)) << "the opener was not called";

    // A browser that the opener starts keeps what the opener has, long after the host is gone.
    EXPECT_EQ (splitLines (readWholeFile (record)), std::vector<std::string> { "0 1 2" });
}

//==============================================================================
/** A crash after something that leaves a handler of ours in Breakpad's hands for a while or
    removes it: a minidump written on request, still under way, or a fault of the host's own
    that we hand back and that the host survives. Either way a crash takes the same road as
    any other: ours is reported, the host's goes to its own handler.
*/
struct CrashAfterHostEvent
{
    const char* where;
    bool ours;
    Tracing tracing = Tracing::none;
    const char* outputBefore = "";  // what the host prints before the crash
};

void PrintTo (const CrashAfterHostEvent& crash, std::ostream* stream)
{
    *stream << crash.where << (crash.tracing == Tracing::asDebugger ? " under a debugger" : "");
}

class CrashAfterHostEventTest : public CrashRoadTest,
                                public ::testing::WithParamInterface<CrashAfterHostEvent>
{
};

TEST_P (CrashAfterHostEventTest, TakesTheRoadOfAnyOtherCrash)
{
    const auto& crash = GetParam();
    StandInSentryServer server (replyEventId);
    ASSERT_TRUE (server.isRunning());

    const auto run = runCrashPlugin (crash.where, "null-write", server.getDsn(), crash.tracing);
    EXPECT_TRUE (contains (run.output, std::string ("loaded\n") + crash.outputBefore)) << run.describe();
    EXPECT_FALSE (contains (run.output, "capture ended")) << run.describe();

    // The process ends inside the capture's callback, before the capture's own dump is deleted.
    const std::size_t dumpsOnRequest = std::string (crash.where).rfind ("capture-", 0) == 0 ? 1 : 0;

    if (crash.ours)
    {
        EXPECT_TRUE (run.diedBySignal (SIGSEGV)) << run.describe();
        EXPECT_FALSE (contains (run.output, "host handler")) << run.describe();

        const auto uploads = server.getMinidumpUploads();
        ASSERT_EQ (uploads.size(), 1u) << run.describe();
        ASSERT_TRUE (uploads.front().parts.has_value());
        ASSERT_GE (uploads.front().parts->size(), 2u);
        EXPECT_EQ (uploads.front().parts->at (1).content.rfind ("MDMP", 0), 0u);
        EXPECT_EQ (lastLogLine(), std::string ("event id:") + replyEventId);
        EXPECT_EQ (filesWithExtension (findCrashFolder(), ".dmp").size(), dumpsOnRequest);
        expectPageOpened (replyEventId);
    }
    else
    {
        EXPECT_TRUE (run.exitedWith (3)) << run.describe();
        EXPECT_TRUE (contains (run.output, "host handler: " + std::to_string (SIGSEGV) + "\n")) << run.describe();
        EXPECT_TRUE (server.getRequests().empty());
        expectCrashLeftAlone (dumpsOnRequest);
    }
}

INSTANTIATE_TEST_SUITE_P (
    CrashPlugin, CrashAfterHostEventTest,
    ::testing::Values (
        // The dump on request is written and handed over once, and only then does the crash come.
        CrashAfterHostEvent { "capture-plugin", true, Tracing::none, "onWritten: minidump\n" },
        CrashAfterHostEvent { "capture-host-thread", false, Tracing::none, "onWritten: minidump\n" },
        // No handler of ours is installed under a debugger; the dump is written all the same.
        CrashAfterHostEvent { "capture-host-thread", false, Tracing::asDebugger, "onWritten: minidump\n" },
        CrashAfterHostEvent { "survive-plugin", true, Tracing::none, "survived\n" },
        CrashAfterHostEvent { "survive-host-thread", false, Tracing::none, "survived\n" }),
    [] (const auto& testParam)
    {
        auto name = std::string (testParam.param.where);
        name.erase (std::remove (name.begin(), name.end(), '-'), name.end());
        return name + (testParam.param.tracing == Tracing::asDebugger ? "UnderADebugger" : "");
    });

//==============================================================================
/** A reply of the stand-in server to the upload, and what the crashed host should make of it. */
struct UploadReply
{
    const char* what;
    testfixtures::LocalHttpServer::Response response;
    std::string pageEventId;    // the event id the page is written for; empty: none was sent
};

void PrintTo (const UploadReply& reply, std::ostream* stream)
{
    *stream << reply.what;
}

testfixtures::LocalHttpServer::Response replyWith (int status, std::string body, std::size_t trickleBytesPerSecond = 0)
{
    testfixtures::LocalHttpServer::Response response;
    response.status = status;
    response.contentType = "text/plain";
    response.body = std::move (body);
    response.trickleBytesPerSecond = trickleBytesPerSecond;
    return response;
}

class UploadReplyTest : public CrashRoadTest,
                        public ::testing::WithParamInterface<UploadReply>
{
};

TEST_P (UploadReplyTest, EndsTheProcessSoonWithThePageForTheEventIdSent)
{
    const auto& reply = GetParam();
    StandInSentryServer server (replyEventId);
    ASSERT_TRUE (server.isRunning());
    server.setReply (StandInSentryServer::Endpoint::minidump, reply.response);

    const auto start = std::chrono::steady_clock::now();
    const auto run = runCrashPlugin ("plugin", "null-write", server.getDsn());
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::cout << "[  ended   ] " << reply.what << " after " << seconds << " s" << std::endl;

    // The upload has one deadline of 20 s; the crashed host waits for the report at most 60 s.
    EXPECT_LT (seconds, 45.0);
    EXPECT_TRUE (run.diedBySignal (SIGSEGV)) << run.describe();
    EXPECT_EQ (server.getMinidumpUploads().size(), 1u);

    EXPECT_EQ (lastLogLine(), "event id:" + reply.pageEventId);
    EXPECT_TRUE (filesWithExtension (findCrashFolder(), ".dmp").empty()) << "the dump is left behind";
    expectPageOpened (reply.pageEventId);
    EXPECT_EQ (filesWithExtension (findCrashFolder(), ".html").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (
    Replies, UploadReplyTest,
    ::testing::Values (
        UploadReply { "eventId", replyWith (200, replyEventId), replyEventId },
        UploadReply { "eventIdWithDashes", replyWith (200, "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90"), "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90" },
        UploadReply { "eventIdAndLineEnd", replyWith (201, std::string (replyEventId) + "\r\n"), replyEventId },
        UploadReply { "errorPage", replyWith (500, "<html><body>Internal Server Error</body></html>"), "" },
        UploadReply { "eventIdWithErrorStatus", replyWith (429, replyEventId), "" },
        UploadReply { "okWithoutEventId", replyWith (200, "{\"detail\":\"stored\"}"), "" },
        UploadReply { "notHex", replyWith (200, "../../../../../../tmp/a1b2c3d4e5"), "" },
        UploadReply { "placeholders", replyWith (200, "{dsn}{url}{name}{email}{event_id}"), "" },
        UploadReply { "tooLongForAFileName", replyWith (200, std::string (300, 'a')), "" },
        UploadReply { "fiveMegabytes", replyWith (200, std::string (5 << 20, 'a')), "" },
        UploadReply { "trickled", replyWith (200, std::string (16384, 'a'), 200), "" }),
    [] (const auto& testParam) { return std::string (testParam.param.what); });

//==============================================================================
struct BuiltPlugin
{
    const char* format;
    const char* library;
};

void PrintTo (const BuiltPlugin& plugin, std::ostream* stream)
{
    *stream << plugin.format;
}

/** The deliverables themselves, with their build-time DSN. */
class BuiltPluginCrashTest : public CrashRoadTest,
                             public ::testing::WithParamInterface<BuiltPlugin>
{
protected:
    ChildRun runBuiltPlugin (const std::string& where)
    {
        return runHost (GetParam().format, GetParam().library, where, "",
                        { "https_proxy=" + proxy.getBaseUrl() });
    }

    /** Where the upload would go: host and port of the product's minidump endpoint. */
    static std::string uploadAuthority()
    {
        const sentry::Dsn dsn (crashReportDsn);
        return dsn.getHost() + ":" + std::to_string (dsn.getPort());
    }

    std::vector<std::string> proxyTargets() const
    {
        std::vector<std::string> targets;

        for (const auto& request : proxy.getRequests())
            targets.push_back (request.method + " " + request.target);

        return targets;
    }

    // Refuses every request, the upload's tunnel among them.
    testfixtures::LocalHttpServer proxy;
};

TEST_P (BuiltPluginCrashTest, CrashInsidePluginIsClaimedAndReported)
{
    ASSERT_TRUE (proxy.isRunning());
    const auto run = runBuiltPlugin ("plugin");

    EXPECT_TRUE (run.diedBySignal (SIGSEGV)) << run.describe();
    EXPECT_TRUE (contains (run.output, "loaded\n")) << run.describe();
    EXPECT_FALSE (contains (run.output, "host handler")) << run.describe();

    EXPECT_EQ (proxyTargets(), std::vector<std::string> { "CONNECT " + uploadAuthority() });
    EXPECT_EQ (lastLogLine(), "event id:");
    EXPECT_TRUE (filesWithExtension (findCrashFolder(), ".dmp").empty());
    expectPageOpened ("");
}

TEST_P (BuiltPluginCrashTest, HostCrashOnItsOwnThreadGoesToTheHostsHandler)
{
    ASSERT_TRUE (proxy.isRunning());
    const auto run = runBuiltPlugin ("host-thread");

    EXPECT_TRUE (run.exitedWith (3)) << run.describe();
    EXPECT_TRUE (contains (run.output, "loaded\n")) << run.describe();
    EXPECT_TRUE (contains (run.output, "host handler: " + std::to_string (SIGSEGV) + "\n")) << run.describe();
    EXPECT_TRUE (proxyTargets().empty());
    expectCrashLeftAlone();
}

// Closing the plug-in gives the host back its own handler, whether the host installed it
// before loading the plug-in or after.
TEST_P (BuiltPluginCrashTest, HostCrashAfterClosingThePluginGoesToTheHostsHandler)
{
    ASSERT_TRUE (proxy.isRunning());

    // The host that has survived a fault of its own first still gets its handler back.
    const std::pair<const char*, const char*> runs[] { { "host-after-close", "handler-before-load" },
                                                       { "host-after-close", "handler-after-load" },
                                                       { "survive-host-after-close", "handler-before-load" } };

    for (const auto& [where, order] : runs)
    {
        SCOPED_TRACE (std::string (where) + " " + order);
        const auto run = runHost (GetParam().format, GetParam().library, where, order,
                                  { "https_proxy=" + proxy.getBaseUrl() });
        const auto survived = std::string (where).rfind ("survive-", 0) == 0;

        EXPECT_TRUE (run.exitedWith (3)) << run.describe();
        EXPECT_TRUE (contains (run.output, survived ? "loaded\nsurvived\nclosed\n" : "loaded\nclosed\n")) << run.describe();
        EXPECT_TRUE (contains (run.output, "host handler: " + std::to_string (SIGSEGV) + "\n")) << run.describe();
        EXPECT_TRUE (proxyTargets().empty());
        expectCrashLeftAlone();

        // The next run starts from an empty HOME again.
        fs::remove_all (home);
        fs::create_directories (home);
    }
}

INSTANTIATE_TEST_SUITE_P (Deliverables, BuiltPluginCrashTest,
                          ::testing::Values (BuiltPlugin { "vst2", QUORZEL_VST2_PATH },
                                             BuiltPlugin { "vst3", QUORZEL_VST3_PATH }),
                          [] (const auto& testParam) { return std::string (testParam.param.format); });
