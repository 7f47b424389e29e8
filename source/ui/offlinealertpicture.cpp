/*
 * Builds the singleton's picture once by inflating the embedded gzip data and parsing it as an
 * image, then gives each caller its own copy. If parsing fails, picture stays null and every copy
 * is nullptr.
 */
#include "offlinealertpicture.h"

#include <OfflineAlertSvg.h>

JUCE_IMPLEMENT_SINGLETON (OfflineAlertPicture)

OfflineAlertPicture::OfflineAlertPicture()
{
    // JUCE's parser does not unpack gzip itself.
    juce::MemoryInputStream compressed (offlineAlertSvg, (size_t) offlineAlertSvgSize, false);
    juce::GZIPDecompressorInputStream svg (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
    picture = juce::Drawable::createFromImageDataStream (svg);
}

OfflineAlertPicture::~OfflineAlertPicture()
{
    // Resets the singleton pointer, so a later getInstance builds a new picture.
    clearSingletonInstance();
}

std::unique_ptr<juce::Drawable> OfflineAlertPicture::createCopy() const
{
    return picture != nullptr ? picture->createCopy() : nullptr;
}
