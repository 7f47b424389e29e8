/*
 * Defines the loading page and the offline page as static character arrays. Each is made at
 * compile time by joining the shared head to its own body, and is exported as a pointer plus a
 * byte length. The head's styles centre a fixed 380 x 200 content box in a full-window table with
 * a dark background and red text, and they turn off text selection. Four absolutely placed dots
 * are animated in 0.6 s cycles to make the loading page's ellipsis.
 */
#include "pages.h"

#include <array>
#include <cstddef>

namespace
{
    // Both pages share one head; it is written once and joined to each body at compile time.
    constexpr char pageHead[] = R"html(<html>
<head>
<style>
html, body, #a {
    font-family: "Courier New", Courier, "Lucida Sans Typewriter", "Lucida Typewriter", monospace;
    margin: 0;
    padding: 0;
    height: 100%;
    width: 100%;
    background: #181918;
    color: #EF0032;
    -webkit-touch-callout: none;
    -webkit-user-select: none;
    -khtml-user-select: none;
    -moz-user-select: none;
    -ms-user-select: none;
    user-select: none;
}
#a {
    display: table;
}
#b {
    display: table-cell;
    margin: 0;
    padding: 0;
    text-align: center;
    vertical-align: middle;
}
#content {
    width: 380px;
    height: 200px;
    margin: auto;
    border: 0px;
}
.lds-ellipsis {
    display: inline-block;
    position: relative;
    width: 80px;
    height: 80px;
}
.lds-ellipsis div {
    position: absolute;
    top: 33px;
    width: 13px;
    height: 13px;
    border-radius: 50%;
    background: #EF0032;
    animation-timing-function: cubic-bezier(0, 1, 1, 0);
}
.lds-ellipsis div:nth-child(1) {
    left: 8px;
    animation: lds-ellipsis1 0.6s infinite;
}
.lds-ellipsis div:nth-child(2) {
    left: 8px;
    animation: lds-ellipsis2 0.6s infinite;
}
.lds-ellipsis div:nth-child(3) {
    left: 32px;
    animation: lds-ellipsis2 0.6s infinite;
}
.lds-ellipsis div:nth-child(4) {
    left: 56px;
    animation: lds-ellipsis3 0.6s infinite;
}
@keyframes lds-ellipsis1 {
    0% {
        transform: scale(0);
    }
    100% {
        transform: scale(1);
    }
}
@keyframes lds-ellipsis2 {
    0% {
        transform: translate(0, 0);
    }
    100% {
        transform: translate(24px, 0);
    }
}
@keyframes lds-ellipsis3 {
    0% {
        transform: scale(1);
    }
    100% {
        transform: scale(0);
    }
}
</style>
</head>
)html";

    constexpr char loadingPageBody[] = R"html(<body>
<div id="a">
    <div id="b">
        <div id="content">
            <h1>HANG ON...</h1>
            <p>Getting hold of bits and bytes ...</p>
            <p>If this takes forever, please make sure you are connected to the internet and re-open the plugin window.</p>
            <div class="lds-ellipsis"><div></div><div></div><div></div><div></div></div>
        </div>
    </div>
</div>
</body>
</html>
)html";

    constexpr char offlinePageBody[] = R"html(<body>
<div id="a">
    <div id="b">
        <div id="content">
            <h1>YOU ARE OFFLINE.</h1>
            <p>Connect to the internet and re-open the plugin window.</p>
        </div>
    </div>
</div>
</body>
</html>
)html";

    // Copies the head without its terminating zero, then the body with its zero, so the result
    // holds exactly one terminator. Example: a head of 3 characters (headSize 4) and a body of 2
    // characters (bodySize 3) give an array of 4 - 1 + 3 = 6 elements: three head characters, two
    // body characters and a zero.
    template <std::size_t headSize, std::size_t bodySize>
    constexpr auto joinPage (const char (&head)[headSize], const char (&body)[bodySize])
    {
        // Zero-initialised, so constexpr evaluation never reads an unset element.
        std::array<char, headSize - 1 + bodySize> page {};

        for (std::size_t i = 0; i + 1 < headSize; ++i)
            page[i] = head[i];

        for (std::size_t i = 0; i < bodySize; ++i)
            page[headSize - 1 + i] = body[i];

        return page;
    }

    // Being constexpr, both arrays are built during compilation and live in static storage for the
    // whole run, so the pointers exported below stay valid.
    constexpr auto loadingPageText = joinPage (pageHead, loadingPageBody);
    constexpr auto offlinePageText = joinPage (pageHead, offlinePageBody);
}

// The sizes leave out the terminating zero.
const char* const loadingPage = loadingPageText.data();
// Example: the array of 6 from the joinPage example gives a size of 5, the text without its
// terminator.
const int loadingPageSize = (int) loadingPageText.size() - 1;

const char* const offlinePage = offlinePageText.data();
const int offlinePageSize = (int) offlinePageText.size() - 1;
