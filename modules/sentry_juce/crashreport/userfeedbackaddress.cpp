/*
 * Builds the user-feedback address from a DSN. It keeps the DSN's scheme and authority, drops
 * everything up to the last '@' in that authority, and appends the project path.
 */
#include "userfeedbackaddress.h"

juce::String makeUserFeedbackAddress (const juce::String& dsn,
                                      const juce::String& organisation,
                                      const juce::String& project)
{
    const auto schemeEnd = dsn.indexOf ("://");

    if (schemeEnd < 0)
        return {};

    const auto afterScheme = dsn.substring (schemeEnd + 3);
    const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);

    // The keys stand before the last '@'; what follows is the host and any port.
    const auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);

    return dsn.substring (0, schemeEnd) + "://" + hostAndPort
         + "/api/0/projects/" + organisation + "/" + project + "/user-feedback/";
}
