#include "capturetestsupport.h"

namespace captureTests
{

const TemporaryHomes& temporaryHomes()
{
    static const TemporaryHomes homes ("quorzel-capture-tests");
    return homes;
}

// Set HOME before main(), so that nothing ever reaches the real home folder.
[[maybe_unused]] static const auto& homesMadeAtStart = temporaryHomes();

void waitUntilBackgroundJobsHaveRun()
{
    juce::WaitableEvent ran;

    // Jobs run in order: the inner job runs after whatever the jobs queued before it add.
    Sentry::addBackgroundJob ([&ran] { Sentry::addBackgroundJob ([&ran] { ran.signal(); }); });
    ASSERT_TRUE (ran.wait (60000));
}

juce::StringArray logLines()
{
    return juce::StringArray::fromLines (Sentry::getLogFileContents());
}

juce::StringArray logLinesAfter (const juce::String& marker)
{
    auto lines = logLines();
    const auto markerIndex = lines.indexOf (marker);
    lines.removeRange (0, markerIndex + 1);

    // The file ends with a line end.
    if (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);

    return lines;
}

juce::var lookUp (const juce::var& json, std::initializer_list<const char*> path)
{
    auto value = json;

    for (const auto* key : path)
        value = value.getProperty (juce::Identifier (key), juce::var());

    return value;
}

std::vector<StandInSentryServer::Upload> uploadsTo (const StandInSentryServer& server,
                                                    std::initializer_list<StandInSentryServer::Endpoint> endpoints)
{
    // The fixture lists each endpoint's requests on its own; merged again in arrival order.
    std::vector<StandInSentryServer::Upload> uploads;
    const auto requests = server.getRequests();

    for (const auto endpoint : endpoints)
        for (auto& upload : server.getUploadsTo (endpoint))
            uploads.push_back (upload);

    const auto arrival = [&requests] (const StandInSentryServer::Upload& u)
    {
        for (size_t i = 0; i < requests.size(); ++i)
            if (requests[i].target == u.request.target && requests[i].body == u.request.body)
                return i;

        return requests.size();
    };

    std::stable_sort (uploads.begin(), uploads.end(),
                      [&] (const auto& a, const auto& b) { return arrival (a) < arrival (b); });
    return uploads;
}

int countHeaders (const LocalHttpServer::Request& request, const std::string& name)
{
    int count = 0;

    for (const auto& header : request.headers)
        count += juce::String (header.first).equalsIgnoreCase (juce::String (name)) ? 1 : 0;

    return count;
}

bool isReadableMinidump (const std::string& bytes, const juce::File& workFolder)
{
    const auto dump = workFolder.getNonexistentChildFile ("uploaded", ".dmp");

    if (! dump.replaceWithData (bytes.data(), bytes.size()))
        return false;

    juce::ChildProcess stackwalk;
    juce::String output;

    // timeout(1) bounds the read of the tool's output.
    if (stackwalk.start (juce::StringArray { "timeout", "60", MINIDUMP_STACKWALK_PATH, "-m", dump.getFullPathName() }))
        output = stackwalk.readAllProcessOutput();

    dump.deleteFile();

    // A dump written on request names that as its crash reason.
    return stackwalk.getExitCode() == 0 && output.contains ("Crash|DUMP_REQUESTED|");
}

} // namespace captureTests
