// The start is twice the seconds wrapped to one turn; the end adds 2π·sin(1.34·seconds).
ThrobberSegment ThrobberSegment::at (double seconds) noexcept
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;

    const auto start = std::fmod ((float) (2.0 * seconds), twoPi);
    const auto end = (float) ((double) start + (double) twoPi * std::sin (1.34 * seconds));

    return { start, end };
}
