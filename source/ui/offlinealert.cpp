#include "offlinealert.h"

#include "offlinealertpicture.h"

#include <sentry_juce/sentry_juce.h>

OfflineAlert::OfflineAlert (std::function<void()> onClickToUse)
    : onClick (std::move (onClickToUse))
{
    // Parsed once and copied: inflating and parsing it at each opening of the window took
    // a third of the editor's construction.
    drawable1 = OfflineAlertPicture::getInstance()->createCopy();
    SENTRY_ASSERT (drawable1 != nullptr);

    glow.setShadowProperties (juce::DropShadow (juce::Colour (0xffef0032), 40, {}));

    on = findDescendantWithID (*drawable1, "On");
    SENTRY_ASSERT (on);
    on->setComponentEffect (&glow);

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setSize (500, 900);
}

OfflineAlert::~OfflineAlert()
{
    // The glowing element lives inside the picture; it must go while the effect still exists.
    drawable1.reset();
}

void OfflineAlert::mouseUp (const juce::MouseEvent&)
{
    SENTRY_ASSERT (onClick);
    onClick();
}

void OfflineAlert::paint (juce::Graphics& g)
{
    SENTRY_ASSERT (drawable1 != nullptr);
    drawable1->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

void OfflineAlert::resized()
{
}

void OfflineAlert::timerCallback()
{
}

juce::Component* findDescendantWithID (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == id)
            return child;

        if (auto* found = findDescendantWithID (*child, id))
            return found;
    }

    return nullptr;
}
