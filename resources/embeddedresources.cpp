#include "embeddedresources.h"

const char* findEmbeddedResource (const char* name, int& size)
{
    return embeddedResources::getNamedResource (name, size);
}

const char* embeddedResourceOriginalName (const char* name)
{
    return embeddedResources::getNamedResourceOriginalFilename (name);
}
