/*
 * The table of sound names and keys; the processor adds "_flac" to each name to find its embedded
 * data.
 */
#include "samplenotes.h"

const std::map<juce::String, int> sampleNotes {
    { "ball_kick",      48 },
    { "ball_wall",      49 },
    { "explosion",      50 },
    { "game_over",      51 },
    { "goal_pc",        52 },
    { "goal_player",    53 },
    { "power_up_bonus", 54 },
    { "power_up_malus", 55 },
    { "press_button",   56 },
    { "win_panel",      57 },
};
