#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace uitests
{

/** Paints the component, children included, into an image at one pixel per unit. */
juce::Image renderComponent (juce::Component& component);

/** Writes the image as a PNG into the test output folder, for a person to look at. */
void saveForInspection (const juce::Image& image, const juce::String& fileName);

/** Says whether the two images have the same size and exactly the same pixels in the area. */
bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);
bool samePixels (const juce::Image& a, const juce::Image& b);

/** Counts the pixels of the area for which the predicate holds. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                 const std::function<bool (juce::Colour)>& predicate);

/** The smallest rectangle holding every pixel of the area for which the predicate holds. */
juce::Rectangle<int> boundsOfPixels (const juce::Image& image, juce::Rectangle<int> area,
                                     const std::function<bool (juce::Colour)>& predicate);

/** Whether each of the four channels differs by at most the tolerance. */
bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance);

} // namespace uitests
