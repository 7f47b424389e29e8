#pragma once

#include <sentry_juce/sentry_juce.h>
#include <sentry/Options.h>
#include <standinsentryserver.h>

#include "../support/temporaryhomes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

/** What the capture tests share: a private home folder per test, the Sentry object started
    against a server of the test's, the log and the crash folder read back.
*/
namespace captureTests
{
    using testfixtures::LocalHttpServer;
    using testfixtures::StandInSentryServer;

    constexpr auto requestWait = std::chrono::seconds (30);
    constexpr auto eventIdText = "fc6d8c0c43fc4630ad850ee518f1b9d0";

    const TemporaryHomes& temporaryHomes();

    /** A test with its own home folder; the Sentry object, if any, goes at its end. */
    struct CaptureTest : testing::Test
    {
        void SetUp() override
        {
            const auto* info = testing::UnitTest::GetInstance()->current_test_info();
            home = temporaryHomes().makeFreshHome (juce::String (info->test_suite_name()) + "." + info->name());
        }

        void TearDown() override
        {
            delete Sentry::getInstanceWithoutCreating();
        }

        /** The Sentry object, started as the plug-in starts it, for this DSN. */
        static Sentry& startSentry (const std::string& dsn)
        {
            auto* sentry = Sentry::getInstance();
            sentry->init (dsn.c_str(), "morvane-audio", "quorzel", nullptr);
            return *sentry;
        }

        juce::File crashFolder() const    { return home.getChildFile ("Quorzel/Crashes"); }

        juce::Array<juce::File> minidumpsLeft() const
        {
            return crashFolder().findChildFiles (juce::File::findFiles, false, "*.dmp");
        }

        juce::File home;
    };

    /** Waits until every job that the pool holds now, and the jobs that those queue, has run. */
    void waitUntilBackgroundJobsHaveRun();

    /** The log's lines. */
    juce::StringArray logLines();

    /** The lines of the log after the first one that is exactly `marker`. */
    juce::StringArray logLinesAfter (const juce::String& marker);

    /** Follows object keys through parsed JSON; void where one is missing. */
    juce::var lookUp (const juce::var& json, std::initializer_list<const char*> path);

    /** The requests that the server got for these endpoints so far, in order of arrival. */
    std::vector<StandInSentryServer::Upload> uploadsTo (const StandInSentryServer& server,
                                                        std::initializer_list<StandInSentryServer::Endpoint> endpoints);

    /** How many headers of this name (in any case) the request carries. */
    int countHeaders (const LocalHttpServer::Request& request, const std::string& name);

    /** True when minidump_stackwalk reads these bytes as a minidump written on request. */
    bool isReadableMinidump (const std::string& bytes, const juce::File& workFolder);
}
