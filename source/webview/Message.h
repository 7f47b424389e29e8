#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webview
{

//==============================================================================
/**
    One message between WebViewComponent and its helper process.

    On the socket a message is a frame: the payload's length as 4 bytes little-endian,
    then the payload: the type byte, the id (8 bytes), the flag byte, the url and text
    strings and the list of lines, each string a 4-byte length followed by UTF-8 bytes.
    Every message carries every field so that decoding needs no table per type; the
    fields a type leaves unused stay empty. Decoding checks every length and every
    byte, because either side may be broken or gone.

    This class uses no JUCE: the helper is a plain GTK program.
*/
class Message
{
public:
    //==============================================================================
    enum class Type : std::uint8_t
    {
        // parent to helper
        goToUrl = 1,        // url, lines: "Name: Value" request headers
        stop,
        goBack,
        goForward,
        refresh,
        decision,           // id of an aboutToLoad, flag: go ahead
        showErrorPage,      // url: failed address, text: the error

        // helper to parent
        ready = 64,         // id: the X window id of the helper's plug
        startFailed,        // text
        aboutToLoad,        // id, url
        pageFinished,       // url
        networkError,       // url, text
        newWindow,          // url
        closeRequest
    };

    /** Frames above this are refused on both sides: no address or page text we pass
        comes near it, and a peer that claims more is broken.
    */
    static constexpr std::size_t maxPayloadSize = 16 * 1024 * 1024;
    static constexpr std::size_t maxLines = 256;
    static constexpr std::size_t headerSize = 4;

    //==============================================================================
    Message() = default;
    explicit Message (Type t) : type (t) {}

    /** The whole frame, length prefix included; empty if it would exceed maxPayloadSize. */
    std::string toFrame() const;

    /** Decodes one payload (without its length prefix); nothing if it is malformed. */
    static std::optional<Message> fromPayload (const char* data, std::size_t size);

    static bool isKnownType (std::uint8_t) noexcept;
    static bool isValidUtf8 (const std::string&) noexcept;

    //==============================================================================
    Type type = Type::stop;
    std::uint64_t id = 0;
    bool flag = false;
    std::string url, text;
    std::vector<std::string> lines;
};

} // namespace webview
