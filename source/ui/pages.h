#pragma once

/** The two pages built into the plug-in, as UTF-8 text of the given byte length: plain
    ASCII, LF line ends, no document-type line, and neither apostrophes nor backslashes,
    so that QuorzelWebBrowser::loadHTML can write them through a script's string literal.
*/

/** Shown by the editor while the game page loads. */
extern const char* const loadingPage;
extern const int loadingPageSize;

/** Shown by the game browser when a page fails to load for want of a network. */
extern const char* const offlinePage;
extern const int offlinePageSize;
