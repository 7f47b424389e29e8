#include "embeddedresources.h"

const char* findEmbeddedResource (const char* name, int& size)
{
    return embeddedResources::getNamedResource (name, size);
}

const char* embeddedResourceOriginalName (const char* name)
{
    // The generated lookup compares texts (and cannot take null); this one is by identity.
    for (int i = 0; i < embeddedResources::namedResourceListSize; ++i)
        if (embeddedResources::namedResourceList[i] == name)
            return embeddedResources::originalFilenames[i];

    return nullptr;
}
