/*
 * Checks the generated table of embedded files and the key map built on the sound names.
 * findEmbeddedResource finds data by resource name, but matches by hash alone, and on a miss it
 * answers null with size 0. embeddedResourceOriginalName maps a name pointer taken from the table
 * back to the file's original name.
 */
#include <dsp/samplenotes.h>
#include <embeddedresources.h>
#include <gtest/gtest.h>

#include <cstring>

TEST (EmbeddedResources, FindsEachFileByItsResourceName)
{
    // Each file is paired with the first four bytes its data must start with, which is the FLAC or
    // PNG file signature.
    const struct { const char* name; const char* magic; } files[] {
        { "ball_kick_flac", "fLaC" },   { "ball_wall_flac", "fLaC" },      { "explosion_flac", "fLaC" },
        { "game_over_flac", "fLaC" },   { "goal_pc_flac", "fLaC" },        { "goal_player_flac", "fLaC" },
        { "power_up_bonus_flac", "fLaC" }, { "power_up_malus_flac", "fLaC" }, { "press_button_flac", "fLaC" },
        { "win_panel_flac", "fLaC" },
        { "insertcoindown_png", "\x89PNG" }, { "insertcoinnormal_png", "\x89PNG" }, { "insertcoinover_png", "\x89PNG" },
    };

    // Exactly 13 entries, so a file in the table without a case here makes the test fail.
    ASSERT_EQ (embeddedResources::namedResourceListSize, 13);

    for (size_t i = 0; i < std::size (files); ++i)
    {
        int size = -1;
        const auto* data = findEmbeddedResource (files[i].name, size);
        ASSERT_NE (data, nullptr) << files[i].name;
        EXPECT_GT (size, 4) << files[i].name;
        EXPECT_EQ (std::memcmp (data, files[i].magic, 4), 0) << files[i].name;

        // The table lists the files in this order.
        EXPECT_STREQ (embeddedResources::namedResourceList[i], files[i].name);
    }

    int size = 0;
    // The lookup returns the table's own array and its size constant.
    EXPECT_EQ (findEmbeddedResource ("ball_kick_flac", size), embeddedResources::ball_kick_flac);
    EXPECT_EQ (size, embeddedResources::ball_kick_flacSize);
}

TEST (EmbeddedResources, MissesAnswerNullWithSizeZero)
{
    // Original file names, a different case, an empty name and a null pointer all miss.
    for (const char* name : { "ball_kick.flac", "", "Ball_Kick_flac", "insert-coin-down.png", (const char*) nullptr })
    {
        // The size starts nonzero, to show that a miss writes 0 rather than leaving the size
        // alone.
        int size = 1234;
        EXPECT_EQ (findEmbeddedResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0) << (name != nullptr ? name : "(null)");
    }
}

TEST (EmbeddedResources, MatchesByHashAloneWithSignedBytes)
{
    // "ball_kick_flbD" collides with "ball_kick_flac" under the table's hash, so it finds that file.
    int size = 0;
    EXPECT_EQ (findEmbeddedResource ("ball_kick_flbD", size), embeddedResources::ball_kick_flac);
    EXPECT_EQ (size, embeddedResources::ball_kick_flacSize);

    // Bytes above 0x7f count with their signed value (so UTF-8 "\xc3\xa9" hashes to 0xFFFFF846):
    // this name collides with ball_kick_flac only under signed arithmetic.
    size = 0;
    EXPECT_EQ (findEmbeddedResource ("ball_kick_3\r\x07\x07\xfc\n", size), embeddedResources::ball_kick_flac);
    EXPECT_EQ (size, embeddedResources::ball_kick_flacSize);

    size = 99;
    EXPECT_EQ (findEmbeddedResource ("\xc3\xa9", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, OriginalNameComparesPointersNotTexts)
{
    EXPECT_STREQ (embeddedResourceOriginalName (embeddedResources::namedResourceList[10]), "insert-coin-down.png");
    EXPECT_STREQ (embeddedResourceOriginalName (embeddedResources::namedResourceList[0]), "ball_kick.flac");

    char copy[32];
    // Same text in another array: only the table's own pointers are recognised.
    std::strcpy (copy, "insertcoindown_png");
    EXPECT_EQ (embeddedResourceOriginalName (copy), nullptr);
    EXPECT_EQ (embeddedResourceOriginalName (nullptr), nullptr);
}

TEST (SampleNotes, MapsTenNamesToConsecutiveKeysInNameOrder)
{
    const std::vector<std::pair<juce::String, int>> expected {
        { "ball_kick", 48 }, { "ball_wall", 49 }, { "explosion", 50 }, { "game_over", 51 },
        { "goal_pc", 52 }, { "goal_player", 53 }, { "power_up_bonus", 54 }, { "power_up_malus", 55 },
        { "press_button", 56 }, { "win_panel", 57 },
    };

    // Copying the map into a vector compares the order as well as the contents.
    const std::vector<std::pair<juce::String, int>> actual (sampleNotes.begin(), sampleNotes.end());
    EXPECT_EQ (actual, expected);
    // Lookup is exact, so a changed case or a trailing space misses.
    EXPECT_EQ (sampleNotes.count ("Ball_Kick"), 0u);
    EXPECT_EQ (sampleNotes.count ("ball_kick "), 0u);
}
