#pragma once

/* The files built into the plug-in: the ten FLAC sounds and the support button's images.
   The arrays themselves (embeddedResources::ball_kick_flac ...) are generated at build time. */
#include "embeddedresourcedata.h"

/** Finds an embedded file by its resource name (ball_kick_flac ...). Names are matched by
    their hash only. Returns null and sets size to 0 when nothing matches or the name is null.
*/
const char* findEmbeddedResource (const char* name, int& size);

/** The original file name of the entry whose name pointer is this very pointer, or null.
    Pointers are compared, not texts.
*/
const char* embeddedResourceOriginalName (const char* name);
