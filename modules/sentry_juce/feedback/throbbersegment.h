#pragma once

/** The ring segment that the feedback dialog's throbber shows at a moment: angles in radians,
    clockwise from twelve o'clock, as juce::Path::addPieSegment takes them.

    The start turns at 2 radians a second; the length swings between a full turn clockwise and
    a full turn anticlockwise. The picture depends on the clock alone, so every throbber shows
    the same segment at the same moment whatever its timer did.
*/
struct ThrobberSegment
{
    float startAngle = 0.0f;
    float endAngle = 0.0f;

    /** The segment at a time given in seconds of juce::Time::getMillisecondCounterHiRes. */
    static ThrobberSegment at (double seconds) noexcept;
};
