#pragma once

#include "Value.h"

#include <deque>
#include <functional>
#include <string>

namespace sentry
{

/** The global scope: what every captured event is given, guarded by one lock.

    Read it with withScope(), change it with withScopeMut(); both hold the
    scope's lock while the function runs, so the function must not call back
    into the scope functions of the C interface.
*/
class Scope
{
public:
    /** The parts that applyToEvent() can add besides the scope's own values. */
    enum Parts
    {
        breadcrumbs = 1,    // the scope's breadcrumbs
        modules     = 2,    // the loaded modules, as "debug_meta" images
        stacktraces = 4,    // names for the frames of the event's stack traces
        all         = 7
    };

    static void withScope (const std::function<void (const Scope&)>& reader);
    static void withScopeMut (const std::function<void (Scope&)>& writer);

    /** Adds the scope to an event object: the client's release, environment and
        dist, "platform", "sdk", a default "level", the user, the transaction,
        tags, extras and contexts, and the chosen parts. Values that the event
        already has win, key by key inside tags, extras and contexts. What is
        added is a copy: later changes of the scope don't reach the event. */
    void applyToEvent (sentry_value_t& event, int parts = all) const;

    void setUser (Value newUser);
    void removeUser();
    void setTag (const std::string& key, const std::string& value);
    void setExtra (const std::string& key, Value value);
    void setContext (const std::string& key, Value value);
    void setTransaction (const std::string& newTransaction);
    void addBreadcrumb (Value breadcrumb);
    void clear();

    /** Older breadcrumbs are dropped beyond this many. */
    static constexpr size_t maxBreadcrumbs = 100;

private:
    Scope();

    static Scope& getGlobal();

    Value user;
    Value tags;
    Value extra;
    Value contexts;
    std::string transaction;
    std::deque<Value> breadcrumbList;
};

} // namespace sentry
