#pragma once

/** The body of a form post (application/x-www-form-urlencoded), built in time linear in its
    size.

    It is byte for byte the body that juce::URL::withParameter and a POST request send: the
    fields joined with "&", each as its name, "=" and its value (a field with an empty value
    as its name alone), names and values as UTF-8 with every byte other than an ASCII letter
    or digit, "_-.~" or a parenthesis written as '%' and two upper-case hexadecimal digits.
    JUCE's escaping makes one array insert per escaped byte, which takes minutes for a long
    text, and does so inside the request's connect, where a cancel waits for it.

    @code
    const auto url = juce::URL (address).withPOSTData (UrlEncodedForm().withField ("name", name)
                                                                        .withField ("comments", comments)
                                                                        .getBody());
    @endcode
*/
class UrlEncodedForm
{
public:
    /** Adds a field after the ones added so far. */
    UrlEncodedForm& withField (const juce::String& name, const juce::String& value);

    juce::MemoryBlock getBody() const;

private:
    static bool isWrittenAsItIs (juce::uint8 byte) noexcept;
    static void writeEscaped (juce::MemoryOutputStream&, const juce::String&);

    juce::StringArray names, values;
};
