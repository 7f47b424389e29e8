/*
 * Tests the crash-report singleton Sentry: the log file its constructor begins, what init stores
 * and hands to the client library, the scope it fills, the user, extras and tags it sets, and the
 * jobs it runs in the background. Each test gets its own fresh home folder from SetUp, and
 * TearDown deletes any instance left, so every test begins with no object, no current logger and
 * no client options. SentryInspector reads the stored identity, crash folder and handler directly.
 * scopeAsEvent reads the client's global scope back as an event. Several tests delete the
 * singleton partway through and rebuild it through getInstance, to check what a new object starts
 * with.
 */
#include "scopeinspection.h"
#include "../support/temporaryhomes.h"

#include <ProductSettings.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

using namespace scopeInspection;

/** The members that only the crash road reads. */
struct SentryInspector
{
    static const juce::String& organisationSlug (const Sentry& s)   { return s.organisationSlug; }
    static const juce::String& projectSlug (const Sentry& s)        { return s.projectSlug; }
    static const juce::String& userEmail (const Sentry& s)          { return s.userEmail; }
    static const juce::String& userName (const Sentry& s)           { return s.userName; }
    static const juce::File& crashDirectory (const Sentry& s)       { return s.crashDirectory; }
    // get() hands out the raw pointer without taking ownership; the tests show it is null until
    // init has run.
    static const CrashHandler* crashHandler (const Sentry& s)       { return s.crashHandler.get(); }
};

namespace
{
    // A DSN different from crashReportDsn, so a second init that took effect would show in getDsn
    // and in the client options.
    constexpr auto otherDsn = "https://fedcba9876543210fedcba9876543210@other.example/7";

    // Before main(), so that nothing ever reaches the real home folder.
    const TemporaryHomes temporaryHomes ("quorzel-sentry-tests");

    // Polls the condition every 5 ms and returns false once about five seconds have passed without
    // it holding.
    bool waitUntil (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        while (! condition())
        {
            // The deadline is checked only after the condition, so a condition that holds at the
            // last poll still counts as met.
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

    struct SentryObject : testing::Test
    {
        void SetUp() override
        {
            // Named after the running test. Log and crash folders are then expected under this
            // folder, as logFolder and the crash-path checks assume.
            home = temporaryHomes.makeFreshHome (testing::UnitTest::GetInstance()->current_test_info()->name());
        }

        void TearDown() override
        {
            // Deleting null does nothing, so this is harmless when the test has already deleted
            // the object itself.
            delete Sentry::getInstanceWithoutCreating();
        }

        juce::File logFolder() const    { return home.getChildFile (".config/Logs"); }

        juce::Array<juce::File> logFiles() const
        {
            auto files = logFolder().findChildFiles (juce::File::findFiles, false, "*");
            // Sorting gives a stable order. For two names stamped in the same second, the one
            // ending in "(2)" comes first, and the one-second test relies on that.
            files.sort();
            return files;
        }

        // Counts lines that begin with start, not lines that merely contain it. Tests use it to
        // prove a message was logged exactly once, not just present.
        static int countLines (const juce::String& text, const juce::String& start)
        {
            int count = 0;

            for (const auto& line : juce::StringArray::fromLines (text))
                count += line.startsWith (start) ? 1 : 0;

            return count;
        }

        // Gets or creates the singleton and runs init with the shared identity. A null release
        // means the product version is reported instead, as the release test checks.
        static Sentry& initialised (const char* release = nullptr)
        {
            auto* sentry = Sentry::getInstance();
            sentry->init (crashReportDsn, organisationSlug, projectSlug, release);
            return *sentry;
        }

        juce::File home;
    };
}

//==============================================================================
TEST_F (SentryObject, ConstructorBeginsADateStampedLogThatIsNotYetCurrent)
{
    // getInstance alone builds the object and opens its log, but installs no logger yet.
    auto* sentry = Sentry::getInstance();
    // With no current logger, this line must not reach the file.
    juce::Logger::writeToLog ("said before init");

    const auto files = logFiles();
    ASSERT_EQ (files.size(), 1);
    // The name is the product name followed by a date and time stamped down to the second.
    EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(),
                                   std::regex ("Quorzel\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log")))
        << files[0].getFileName();

    const auto contents = Sentry::getLogFileContents();
    EXPECT_EQ (contents, files[0].loadFileAsString());
    // The constructor writes its start line, with the product version, exactly once.
    EXPECT_EQ (countLines (contents, "Starting Log for Quorzel 1.2.103"), 1);
    EXPECT_FALSE (contents.contains ("said before init"));

    // Until init runs, nothing global is set: no current logger, no DSN, no crash handler and no
    // client options.
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    EXPECT_TRUE (sentry->getDsn().empty());
    EXPECT_EQ (SentryInspector::crashHandler (*sentry), nullptr);
    EXPECT_EQ (sentry_get_options(), nullptr);
}

TEST_F (SentryObject, InitStoresTheIdentityAndMakesTheLogCurrent)
{
    auto& sentry = initialised();

    EXPECT_EQ (sentry.getDsn(), crashReportDsn);
    EXPECT_EQ (SentryInspector::organisationSlug (sentry), organisationSlug);
    EXPECT_EQ (SentryInspector::projectSlug (sentry), projectSlug);
    EXPECT_NE (SentryInspector::crashHandler (sentry), nullptr);

    // Linux has no application-data folder: JUCE keeps the product's folder in the home folder.
    const auto crashFolder = home.getChildFile ("Quorzel/Crashes");
    EXPECT_EQ (SentryInspector::crashDirectory (sentry), crashFolder);
    EXPECT_TRUE (crashFolder.isDirectory());
    // Locating the crash folder must not create the product's settings file beside it.
    EXPECT_FALSE (crashFolder.getSiblingFile ("Quorzel.settings").exists());

    juce::Logger::writeToLog ("said after init");
    const auto contents = Sentry::getLogFileContents();
    // init logs where the crash database lives, once.
    EXPECT_EQ (countLines (contents, "Crash database is at " + crashFolder.getFullPathName()), 1);
    EXPECT_EQ (countLines (contents, "said after init"), 1);

    // The hook's message goes into the file too, and is taken once.
    Sentry::onFailedAssertion ("a != b", "x/y", 7, "f");
    EXPECT_EQ (countLines (Sentry::getLogFileContents(), "Failed Assertion 'a != b' in y:7"), 1);
    EXPECT_EQ (Sentry::takePendingMessage(), "Failed Assertion 'a != b' in y:7");
    EXPECT_EQ (Sentry::takePendingMessage(), juce::String());
}

TEST_F (SentryObject, InitConfiguresAndStartsTheClient)
{
    initialised();

    const auto* options = sentry_get_options();
    ASSERT_NE (options, nullptr);

    // In this fresh home the constructor's log is the only file, and init attaches it.
    const auto logFile = logFiles()[0];
    const juce::PluginHostType host;

    EXPECT_NE (options->transport, nullptr);
    EXPECT_EQ (options->dsn, crashReportDsn);
    EXPECT_EQ (options->release, "1.2.103");
    // The environment is the host's description, and dist is the wrapper type the plugin was
    // loaded as.
    EXPECT_EQ (options->environment, host.getHostDescription());
    EXPECT_EQ (options->dist, juce::AudioProcessor::getWrapperTypeDescription (juce::PluginHostType::getPluginLoadedAs()));
    EXPECT_TRUE (options->debug);
    EXPECT_EQ (options->databasePath, home.getChildFile ("Quorzel/Crashes").getFullPathName().toStdString());

    // Exactly one attachment: the current log, named by its file name and found by its full path.
    ASSERT_EQ (options->attachments.size(), 1u);
    EXPECT_EQ (options->attachments[0].name, logFile.getFileName().toStdString());
    EXPECT_EQ (options->attachments[0].path, logFile.getFullPathName().toStdString());
}

TEST_F (SentryObject, InitReportsTheGivenReleaseOrTheProductVersion)
{
    const struct { const char* given; const char* reported; } cases[] {
        { nullptr, "1.2.103" },
        { "2.0.0-beta", "2.0.0-beta" },
    };

    for (const auto& c : cases)
    {
        // Each case needs a fresh object, because a second init on the same object changes
        // nothing.
        initialised (c.given);
        EXPECT_STREQ (sentry_options_get_release (sentry_get_options()), c.reported);
        // The release reaches both the client options and the events built from the scope.
        EXPECT_EQ (textOf (lookUp (scopeAsEvent().get(), { "release" })), c.reported);
        // Deleting here lets the next case initialise a new object; TearDown then finds none left.
        delete Sentry::getInstance();
    }
}

TEST_F (SentryObject, InitFillsTheScope)
{
    initialised();

    const auto event = scopeAsEvent();
    const juce::PluginHostType host;
    const juce::String wrapper (juce::AudioProcessor::getWrapperTypeDescription (juce::PluginHostType::getPluginLoadedAs()));

    // Tags hold exactly two keys in this order, host description then wrapper type, compared as
    // exact JSON.
    EXPECT_EQ (sentry::Value::borrow (lookUp (event.get(), { "tags" })).toJson(),
               (juce::String (R"({"Plugin Host":")") + host.getHostDescription() + R"(","Wrapper Type":")" + wrapper + "\"}").toStdString());

    // keysOf keeps stored order, so extra must hold these three keys in this order, with
    // systemInfo last.
    EXPECT_EQ (keysOf (lookUp (event.get(), { "extra" })),
               juce::StringArray ({ "Plugin Host Path", "JUCE Version", "systemInfo" }));
    EXPECT_EQ (textOf (lookUp (event.get(), { "extra", "Plugin Host Path" })), juce::PluginHostType::getHostPath());
    EXPECT_EQ (textOf (lookUp (event.get(), { "extra", "JUCE Version" })), juce::SystemStats::getJUCEVersion());

    EXPECT_EQ (keysOf (lookUp (event.get(), { "contexts" })), juce::StringArray ({ "os", "device" }));
    EXPECT_EQ (textOf (lookUp (event.get(), { "contexts", "os", "raw_description" })), juce::SystemStats::getOperatingSystemName());
    // On this platform the reported name is a single word, so the os context gets a name and no
    // version key.
    EXPECT_EQ (textOf (lookUp (event.get(), { "contexts", "os", "name" })), "Linux");
    EXPECT_TRUE (sentry_value_is_null (lookUp (event.get(), { "contexts", "os", "version" })));
    // The device context has six keys only when a display exists, so this test needs one.
    EXPECT_EQ (sentry_value_get_length (lookUp (event.get(), { "contexts", "device" })), 6u);

    // Only the user name is known; the e-mail address stays empty.
    EXPECT_EQ (keysOf (lookUp (event.get(), { "user" })), juce::StringArray ("username"));
    EXPECT_EQ (textOf (lookUp (event.get(), { "user", "username" })), juce::SystemStats::getFullUserName());
    // The object also keeps the user name it put into the scope.
    EXPECT_EQ (SentryInspector::userName (*Sentry::getInstance()), juce::SystemStats::getFullUserName());
    EXPECT_TRUE (SentryInspector::userEmail (*Sentry::getInstance()).isEmpty());
}

TEST_F (SentryObject, SystemInfoHasItsFortyOneKeysInOrderWithTheirTypes)
{
    initialised();

    // Short names for the three scalar types in the table; only the identifiers are a list.
    const auto boolean = SENTRY_VALUE_TYPE_BOOL, text = SENTRY_VALUE_TYPE_STRING, number = SENTRY_VALUE_TYPE_INT32;
    const std::pair<const char*, sentry_value_type_t> expected[] {
        { "Operating System is 64 bit", boolean },
        { "Logon Name", text }, { "Full User Name", text }, { "Computer Name", text },
        { "User Language", text }, { "User Region", text }, { "Display Language", text },
        { "Device Description", text }, { "Device Manufacturer", text },
        { "Device Identifiers", SENTRY_VALUE_TYPE_LIST },
        { "Num CPUs", number }, { "Num Physical CPUs", number }, { "CPU Speed in MHz", number },
        { "CPU Vendor", text }, { "CPU Model", text },
        { "CPU has MMX", boolean }, { "CPU has 3DNow", boolean }, { "CPU has FMA3", boolean },
        { "CPU has FMA4", boolean }, { "CPU has SSE", boolean }, { "CPU has SSE2", boolean },
        { "CPU has SSE3", boolean }, { "CPU has SSSE3", boolean }, { "CPU has SSE41", boolean },
        { "CPU has SSE42", boolean }, { "CPU has AVX", boolean }, { "CPU has AVX2", boolean },
        { "CPU has AVX512F", boolean }, { "CPU has AVX512BW", boolean }, { "CPU has AVX512CD", boolean },
        { "CPU has AVX512DQ", boolean }, { "CPU has AVX512ER", boolean }, { "CPU has AVX512IFMA", boolean },
        { "CPU has AVX512PF", boolean }, { "CPU has AVX512VBMI", boolean }, { "CPU has AVX512VL", boolean },
        { "CPU has AVX512VPOPCNTDQ", boolean }, { "CPU has Neon", boolean },
        { "Memory Size in Megabytes", number }, { "Page Size", number },
        { "Running In App Extension Sandbox", boolean },
    };

    const auto event = scopeAsEvent();
    const auto info = lookUp (event.get(), { "extra", "systemInfo" });

    juce::StringArray expectedKeys;

    for (const auto& [key, type] : expected)
    {
        expectedKeys.add (key);
        // A missing key reads as null, and null matches none of the expected types, so this also
        // checks that every key is present.
        EXPECT_EQ (sentry_value_get_type (sentry_value_get_by_key (info, key)), type) << key;
    }

    // Guards the table itself, so a dropped row fails here instead of in the order check.
    ASSERT_EQ (expectedKeys.size(), 41);
    // Because keysOf keeps stored order, this checks both which keys exist and their order.
    EXPECT_EQ (keysOf (info), expectedKeys);

    // Spot checks that the values are this machine's.
    EXPECT_EQ (textOf (sentry_value_get_by_key (info, "Logon Name")), juce::SystemStats::getLogonName());
    EXPECT_EQ (sentry_value_as_int32 (sentry_value_get_by_key (info, "Num CPUs")), juce::SystemStats::getNumCpus());
    EXPECT_EQ (sentry_value_as_int32 (sentry_value_get_by_key (info, "Page Size")), juce::SystemStats::getPageSize());
    // sentry_value_is_true returns an int; comparing it with 0 gives a bool to match hasSSE2.
    EXPECT_EQ (sentry_value_is_true (sentry_value_get_by_key (info, "CPU has SSE2")) != 0, juce::SystemStats::hasSSE2());

    const auto identifiers = sentry_value_get_by_key (info, "Device Identifiers");

    // Only the element type is checked, since the list may be empty.
    for (size_t i = 0; i < sentry_value_get_length (identifiers); ++i)
        EXPECT_EQ (sentry_value_get_type (sentry_value_get_by_index (identifiers, i)), SENTRY_VALUE_TYPE_STRING);
}

TEST_F (SentryObject, SecondInitChangesNothing)
{
    auto& sentry = initialised();

    // Snapshots of everything a second init could change: the options pointer, the handler
    // pointer, the log text and the whole scope.
    const auto* options = sentry_get_options();
    const auto* handler = SentryInspector::crashHandler (sentry);
    const auto logBefore = Sentry::getLogFileContents();
    const auto scopeBefore = scopeAsEvent().toJson();

    // Every argument differs from the first init.
    sentry.init (otherDsn, "other-organisation", "other-project", "9.9.9");

    EXPECT_EQ (sentry.getDsn(), crashReportDsn);
    EXPECT_EQ (SentryInspector::organisationSlug (sentry), organisationSlug);
    EXPECT_EQ (SentryInspector::projectSlug (sentry), projectSlug);
    EXPECT_EQ (SentryInspector::crashHandler (sentry), handler);
    EXPECT_EQ (sentry_get_options(), options) << "the client was started a second time";
    // The options keep the first release, not the second call's.
    EXPECT_STREQ (sentry_options_get_release (options), "1.2.103");
    EXPECT_EQ (Sentry::getLogFileContents(), logBefore);
    EXPECT_EQ (scopeAsEvent().toJson(), scopeBefore);
}

TEST_F (SentryObject, InitFromEightThreadsAtOnceRunsOnce)
{
    // A host that creates its first instances on several threads at once initialises the object
    // from each of them. One does the work; a second run would log the start a second time and
    // replace the crash handler under the first.
    constexpr int threadsAtOnce = 8;
    // Repeating the race raises the chance that the threads truly overlap inside init.
    constexpr int rounds = 25;

    for (int round = 0; round < rounds; ++round)
    {
        // Built before the threads start, so the race is only in init, not in creating the
        // singleton.
        auto* sentry = Sentry::getInstance();
        std::atomic<int> waiting { 0 };
        // waiting counts the threads that are ready; go releases them all at once.
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;

        for (int i = 0; i < threadsAtOnce; ++i)
        {
            threads.emplace_back ([&]
            {
                ++waiting;

                while (! go)
                    std::this_thread::yield();

                sentry->init (crashReportDsn, organisationSlug, projectSlug, nullptr);
            });
        }

        // Released together only once all are ready, so that they meet in init.
        while (waiting < threadsAtOnce)
            std::this_thread::yield();

        go = true;

        for (auto& thread : threads)
            thread.join();

        // ASSERT stops at the first failing round, and the message names that round.
        ASSERT_EQ (countLines (Sentry::getLogFileContents(), "Crash database is at "), 1) << "round " << round;
        ASSERT_NE (SentryInspector::crashHandler (*sentry), nullptr);
        EXPECT_EQ (sentry->getDsn(), crashReportDsn);

        // Deleting the object lets the next round build and initialise a new one.
        delete sentry;
    }
}

TEST_F (SentryObject, InitWithAnEmptyDsnLeavesTheObjectForALaterInit)
{
    auto* sentry = Sentry::getInstance();
    // An empty DSN leaves the object uninitialised: no client, no logger and nothing logged.
    sentry->init ("", organisationSlug, projectSlug, nullptr);

    EXPECT_TRUE (sentry->getDsn().empty());
    EXPECT_EQ (sentry_get_options(), nullptr);
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    EXPECT_EQ (countLines (Sentry::getLogFileContents(), "Crash database is at "), 0);

    // A later init with a real DSN still runs in full, so the empty one did not count as the
    // object's single init.
    sentry->init (crashReportDsn, organisationSlug, projectSlug, nullptr);
    EXPECT_EQ (sentry->getDsn(), crashReportDsn);
    EXPECT_NE (sentry_get_options(), nullptr);
    EXPECT_EQ (countLines (Sentry::getLogFileContents(), "Crash database is at "), 1);
}

TEST_F (SentryObject, SetUserLeavesOutEmptyTextsAndAlwaysReplacesTheUser)
{
    // Each row gives id, e-mail, IP address and user name. Empty texts are left out of the JSON,
    // and the keys keep the order id, email, ip_address, username.
    const struct { const char* id; const char* email; const char* ip; const char* name; const char* json; } cases[] {
        { "7", "ann@example.org", "10.0.0.1", "Ann Example",
          R"({"id":"7","email":"ann@example.org","ip_address":"10.0.0.1","username":"Ann Example"})" },
        { "", "bo@example.org", "", "", R"({"email":"bo@example.org"})" },
        { "", "", "", "Zoë Ünal", R"({"username":"Zoë Ünal"})" },
        // No text at all still replaces the user before, with an object without keys.
        { "", "", "", "", R"({})" },
    };

    auto& sentry = *Sentry::getInstance();

    for (const auto& c : cases)
    {
        // Called without init, so setting the user needs only the object.
        Sentry::setUser (juce::String::fromUTF8 (c.id), juce::String::fromUTF8 (c.email),
                         juce::String::fromUTF8 (c.ip), juce::String::fromUTF8 (c.name));

        const auto event = scopeAsEvent();
        const auto user = lookUp (event.get(), { "user" });
        // The user is an object in every case, even the one with no keys.
        ASSERT_EQ (sentry_value_get_type (user), SENTRY_VALUE_TYPE_OBJECT) << c.json;
        EXPECT_EQ (sentry::Value::borrow (user).toJson(), c.json);

        // Empty texts are stored too, so each case overwrites everything the one before left.
        EXPECT_EQ (SentryInspector::userEmail (sentry), juce::String::fromUTF8 (c.email));
        EXPECT_EQ (SentryInspector::userName (sentry), juce::String::fromUTF8 (c.name));
    }
}

TEST_F (SentryObject, ExtrasAndTagsReachTheScopeWithTheirTypes)
{
    auto& sentry = *Sentry::getInstance();

    // setExtra keeps each value's type: int, double, bool, text and string list, with an empty
    // list kept as [].
    Sentry::setExtra ("int", -3);
    Sentry::setExtra ("double", 0.25);
    Sentry::setExtra ("bool", true);
    Sentry::setExtra ("text", juce::String::fromUTF8 ("Zoë"));
    Sentry::setExtra ("list", juce::StringArray ({ "b", "a", "" }));
    Sentry::setExtra ("empty list", juce::StringArray());
    sentry.setTag ("tag", juce::String::fromUTF8 ("Ünal"));

    const auto event = scopeAsEvent();
    // Exact JSON also checks that extras keep insertion order and that non-ASCII text survives as
    // UTF-8.
    EXPECT_EQ (sentry::Value::borrow (lookUp (event.get(), { "extra" })).toJson(),
               R"({"int":-3,"double":0.25,"bool":true,"text":"Zoë","list":["b","a",""],"empty list":[]})");
    EXPECT_EQ (sentry::Value::borrow (lookUp (event.get(), { "tags" })).toJson(), R"({"tag":"Ünal"})");
}

TEST_F (SentryObject, ObjectsBuiltWithinOneSecondWriteSeparateLogFiles)
{
    // Two objects in a row almost always share their second; retry the rare pair that does not.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        // Each attempt starts with no log files, so the two counted below are this attempt's.
        logFolder().deleteRecursively();

        // Each object begins its own log. The second, built in the same second, must not overwrite
        // the first.
        Sentry::getInstance();
        delete Sentry::getInstance();
        Sentry::getInstance();
        delete Sentry::getInstance();

        const auto files = logFiles();
        // Exactly two files: the second object neither reused nor replaced the first one's.
        ASSERT_EQ (files.size(), 2);

        // "(" sorts before ".", so the numbered name comes first.
        if (files[0].getFileName() != files[1].getFileNameWithoutExtension() + "(2).log")
            continue;

        // Each file holds its own start line, so neither was appended to the other.
        for (const auto& file : files)
            EXPECT_EQ (countLines (file.loadFileAsString(), "Starting Log for Quorzel 1.2.103"), 1);

        return;
    }

    // Reached only when all five pairs fell on either side of a second boundary.
    FAIL() << "no two objects were built within one second";
}

TEST_F (SentryObject, ANewObjectAfterDestructionBeginsAgain)
{
    initialised();
    // Deleting the object must remove the logger and shut down the client, leaving nothing global
    // behind.
    delete Sentry::getInstance();

    EXPECT_EQ (Sentry::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    EXPECT_EQ (sentry_get_options(), nullptr);

    // Only one file exists at this point, so index 0 is the first object's log.
    const auto firstLog = logFiles()[0];
    const auto firstContents = firstLog.loadFileAsString();

    initialised();
    juce::Logger::writeToLog ("said to the second object");

    const auto files = logFiles();
    ASSERT_EQ (files.size(), 2);

    // Sort order depends on the two stamps, so take whichever file is not the first log.
    const auto secondLog = files[0] == firstLog ? files[1] : files[0];
    EXPECT_EQ (Sentry::getLogFileContents(), secondLog.loadFileAsString());
    EXPECT_EQ (countLines (secondLog.loadFileAsString(), "Crash database is at "), 1);
    EXPECT_EQ (countLines (secondLog.loadFileAsString(), "said to the second object"), 1);
    // The second object leaves the first log untouched.
    EXPECT_EQ (firstLog.loadFileAsString(), firstContents);
    EXPECT_EQ (countLines (firstContents, "Crash database is at "), 1);

    EXPECT_NE (sentry_get_options(), nullptr);
    // The client now attaches the second log, not the first.
    EXPECT_EQ (sentry_get_options()->attachments.at (0).path, secondLog.getFullPathName().toStdString());
}

TEST_F (SentryObject, BackgroundJobsRunInOrderOnOneThread)
{
    // Background jobs need only the object, not init.
    Sentry::getInstance();

    juce::CriticalSection lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    for (int i = 1; i <= 3; ++i)
        Sentry::addBackgroundJob ([&, i]
        {
            // Job 1 sleeps 50 ms, so jobs run side by side would let 2 and 3 finish before it.
            juce::Thread::sleep (i == 1 ? 50 : 0);
            const juce::ScopedLock sl (lock);
            order.push_back (i);
            threads.push_back (std::this_thread::get_id());
        });

    // Jobs run asynchronously; wait up to about five seconds for all three.
    ASSERT_TRUE (waitUntil ([&] { const juce::ScopedLock sl (lock); return order.size() == 3; }));
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (threads[0], threads[1]);
    EXPECT_EQ (threads[1], threads[2]);
    // The jobs run away from the calling thread.
    EXPECT_NE (threads[0], std::this_thread::get_id());
}

// A job still running at destruction ends before the client library is shut down under it.
TEST_F (SentryObject, RunningJobEndsBeforeTheClientIsShutDown)
{
    initialised();

    std::atomic<bool> started { false }, clientRanThroughout { false };

    Sentry::addBackgroundJob ([&]
    {
        started = true;
        // The job keeps running for 300 ms, well past the delete below.
        juce::Thread::sleep (300);
        // Read at the very end of the job: options still present means the client ran for the
        // whole job.
        clientRanThroughout = sentry_get_options() != nullptr;
    });

    // Waiting until the job is running means destruction meets it partway through, not before it
    // starts.
    ASSERT_TRUE (waitUntil ([&] { return started.load(); }));
    delete Sentry::getInstance();

    // Destruction waited for the job to finish, and only then shut the client down.
    EXPECT_TRUE (clientRanThroughout);
    EXPECT_EQ (sentry_get_options(), nullptr);
}
