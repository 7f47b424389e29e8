#pragma once

#include <sentry_juce/sentry_juce.h>

#include <gtest/gtest.h>

namespace feedbacktests
{

/** A DSN, slugs and event id for dialogs that never send. */
inline std::unique_ptr<juce::UserFeedbackDialog> makeDialog (const juce::String& name = "Ada",
                                                            const juce::String& email = "ada@example.org")
{
    return std::make_unique<juce::UserFeedbackDialog> ("http://public@127.0.0.1:9/42", "morvane-audio", "quorzel",
                                                       "0123456789abcdef0123456789abcdef", name, email);
}

/** The dialog's child of that component name; the test fails when there is none. */
template <typename ComponentType = juce::Component>
ComponentType& childNamed (juce::Component& parent, const juce::String& componentName)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == componentName)
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                return *typed;

    ADD_FAILURE() << "no child named " << componentName;
    throw std::runtime_error ("missing child");
}

/** The colour a component holds for an id itself, not inherited. */
inline juce::Colour ownColour (const juce::Component& component, int colourId)
{
    return component.findColour (colourId, false);
}

} // namespace feedbacktests
