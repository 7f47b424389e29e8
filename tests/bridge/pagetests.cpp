// The built-in pages hold only what loadHTML's script literal can carry.
#include <ui/pages.h>

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace
{
    // A page's name for SCOPED_TRACE, its bytes, and their count without the terminating NUL.
    struct Page
    {
        const char* name;
        const char* data;
        int size;
    };

    const Page pages[] =
    {
        { "loadingPage", loadingPage, loadingPageSize },
        { "offlinePage", offlinePage, offlinePageSize },
    };

    std::string textOf (const Page& page)
    {
        // Built from the size, not from strlen, so an embedded NUL is kept and caught by the check
        // below.
        return std::string (page.data, (size_t) page.size);
    }

    TEST (BuiltInPages, AreAsciiWithLineFeedsAndNothingThatEndsTheScriptString)
    {
        const auto headOf = [] (const std::string& text) { return text.substr (0, text.find ("<body>")); };
        // Both pages must have the same text before <body>.
        EXPECT_EQ (headOf (textOf (pages[0])), headOf (textOf (pages[1])));

        for (const auto& page : pages)
        {
            SCOPED_TRACE (page.name);
            const auto text = textOf (page);

            ASSERT_GT (page.size, 0);
            // The byte just after the counted size must be the terminator.
            EXPECT_EQ (page.data[page.size], '\0');
            EXPECT_EQ (text.find ('\0'), std::string::npos);

            for (auto c : text)
            {
                const auto byte = (unsigned char) c;
                // Only line feeds and printable ASCII are allowed; a carriage return or a tab
                // fails.
                EXPECT_TRUE (byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << "byte " << (int) byte;
            }

            // A quote would end the script's single-quoted string, and a backslash would escape
            // the character after it.
            EXPECT_EQ (text.find ('\''), std::string::npos);
            EXPECT_EQ (text.find ('\\'), std::string::npos);
            EXPECT_EQ (text.find ("#playSound="), std::string::npos);
            EXPECT_EQ (juce::String (text).indexOfIgnoreCase ("<!doctype"), -1);
            // rfind from position 0 checks that the text starts with <html>.
            EXPECT_EQ (text.rfind ("<html>", 0), 0u);
            // The last eight bytes must be "</html>" and a single line feed.
            EXPECT_EQ (text.substr (text.size() - 8), "</html>\n");

            // A javascript: address is percent-decoded before it runs.
            for (size_t i = text.find ('%'); i != std::string::npos; i = text.find ('%', i + 1))
                EXPECT_FALSE (i + 2 < text.size() && std::isxdigit ((unsigned char) text[i + 1])
                                                  && std::isxdigit ((unsigned char) text[i + 2]))
                    << "escape-like text at " << i;
        }
    }
}
