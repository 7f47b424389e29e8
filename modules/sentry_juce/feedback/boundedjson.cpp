namespace BoundedJson
{

bool isSafeToParse (const juce::String& text)
{
    if (text.length() > maxLength)
        return false;

    // On well-formed UTF-8, JUCE's parser meets every byte below 0x80 as that very character,
    // so the bytes can be read here as it reads the text. A broken sequence is refused: the
    // parser's own steps over one disagree with each other and can hide a quote.
    const auto* bytes = text.toRawUTF8();
    // Counted as bytes: JUCE's own count steps over characters and would miscount a broken one.
    const auto numBytes = std::strlen (bytes);

    if (! WellFormedUtf8::isWellFormed (bytes, numBytes))
        return false;

    int depth = 0;
    char quote = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = bytes[i];

        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}

} // namespace BoundedJson
