/*
 * Keeps one process-wide Scope of user, transaction, tags, extra, contexts and breadcrumbs, and
 * copies it into outgoing events. The C functions at the end take ownership of each sentry_value_t
 * they are given and make their change inside withScopeMut, under one mutex. applyToEvent only
 * fills fields the event lacks, and it deep-copies them so the event and the scope share no nodes.
 * It takes no lock itself, so callers reach it through withScope.
 */
#include <sentry/Scope.h>

#include "Client.h"
#include "LoadedModules.h"
#include "ValueData.h"

#include <mutex>

namespace sentry
{

namespace
{
    std::mutex& getScopeLock()
    {
        static std::mutex lock;
        return lock;
    }

    bool hasKey (sentry_value_t object, const char* key)
    {
        return ! sentry_value_is_null (sentry_value_get_by_key (object, key));
    }

    void placeString (sentry_value_t event, const char* key, const std::string& text)
    {
        // Empty text is skipped, and a field the event already set wins: if "level" is already
        // "fatal", placing "error" leaves it "fatal".
        if (! text.empty() && ! hasKey (event, key))
            sentry_value_set_by_key (event, key, sentry_value_new_string (text.c_str()));
    }

    void placeCopy (sentry_value_t event, const char* key, const Value& value)
    {
        if (! value.isNull() && ! hasKey (event, key))
            sentry_value_set_by_key (event, key, ValueData::deepCopy (value.get()));
    }

    /** Adds the scope's entries that the event's object of the same name lacks. */
    void mergeObject (sentry_value_t event, const char* key, const Value& scopeObject)
    {
        // An empty scope object adds nothing, so an event without the key does not gain an empty
        // object.
        if (sentry_value_get_length (scopeObject.get()) == 0)
            return;

        auto target = sentry_value_get_by_key (event, key);

        if (sentry_value_is_null (target))
        {
            sentry_value_set_by_key (event, key, ValueData::deepCopy (scopeObject.get()));
            return;
        }

        if (sentry_value_get_type (target) != SENTRY_VALUE_TYPE_OBJECT)
            return;

        // This relies on the scope's own fields being objects, as clear creates them. The event's
        // entries win per key: scope tags {a:1, b:2} merged into event tags {a:9} give {a:9, b:2}.
        for (auto& entry : std::get<ValueData::Object> (ValueData::of (scopeObject.get())->content))
            if (! hasKey (target, entry.first.c_str()))
                sentry_value_set_by_key (target, entry.first.c_str(), ValueData::deepCopy (entry.second));
    }

    sentry_value_t createSdkInfo()
    {
        auto sdk = sentry_value_new_object();
        sentry_value_set_by_key (sdk, "name", sentry_value_new_string (SENTRY_SDK_NAME));
        sentry_value_set_by_key (sdk, "version", sentry_value_new_string (SENTRY_SDK_VERSION));
        return sdk;
    }
}

Scope::Scope()
{
    // clear creates the empty objects that setTag, setExtra and setContext write into, so they
    // exist before any setter runs.
    clear();
}

Scope& Scope::getGlobal()
{
    static Scope scope;
    return scope;
}

void Scope::withScope (const std::function<void (const Scope&)>& reader)
{
    std::lock_guard<std::mutex> guard (getScopeLock());
    // The mutex is held for the whole callback, and std::mutex is not recursive, so the callback
    // must not call withScope or withScopeMut again.
    reader (getGlobal());
}

void Scope::withScopeMut (const std::function<void (Scope&)>& writer)
{
    std::lock_guard<std::mutex> guard (getScopeLock());
    writer (getGlobal());
}

void Scope::applyToEvent (sentry_value_t& event, int parts) const
{
    if (sentry_value_get_type (event) != SENTRY_VALUE_TYPE_OBJECT)
        return;

    const auto details = Client::getInstance().getReleaseDetails();

    placeString (event, "platform", "native");
    placeString (event, "release", details.release);
    placeString (event, "environment", details.environment);
    placeString (event, "dist", details.dist);
    placeString (event, "level", "error");
    placeString (event, "transaction", transaction);
    placeCopy (event, "user", user);

    if (! hasKey (event, "sdk"))
        sentry_value_set_by_key (event, "sdk", createSdkInfo());

    mergeObject (event, "tags", tags);
    mergeObject (event, "extra", extra);
    mergeObject (event, "contexts", contexts);

    // Breadcrumbs go in only when the caller asks for them and the event has none. Each one is
    // deep-copied, oldest first, so later changes to the scope do not reach the event.
    if ((parts & breadcrumbs) != 0 && ! breadcrumbList.empty() && ! hasKey (event, "breadcrumbs"))
    {
        auto list = sentry_value_new_list();

        for (auto& breadcrumb : breadcrumbList)
            sentry_value_append (list, ValueData::deepCopy (breadcrumb.get()));

        sentry_value_set_by_key (event, "breadcrumbs", list);
    }

    if ((parts & modules) != 0 && ! hasKey (event, "debug_meta"))
    {
        auto debugMeta = sentry_value_new_object();
        sentry_value_set_by_key (debugMeta, "images", LoadedModules::createImageList());
        sentry_value_set_by_key (event, "debug_meta", debugMeta);
    }

    // Unlike the steps above, this is not guarded by hasKey, so it runs whenever the stacktraces
    // bit is set.
    if ((parts & stacktraces) != 0)
        LoadedModules::symbolizeStacktraces (event);
}

void Scope::setUser (Value newUser)                 { user = std::move (newUser); }
void Scope::removeUser()                            { user = Value(); }
void Scope::setTransaction (const std::string& t)   { transaction = t; }

void Scope::setTag (const std::string& key, const std::string& value)
{
    sentry_value_set_by_key (tags.get(), key.c_str(), sentry_value_new_string (value.c_str()));
}

void Scope::setExtra (const std::string& key, Value value)
{
    // release hands the reference to sentry_value_set_by_key, which takes it even when it fails.
    // An existing key is replaced and its old value released.
    sentry_value_set_by_key (extra.get(), key.c_str(), value.release());
}

void Scope::setContext (const std::string& key, Value value)
{
    sentry_value_set_by_key (contexts.get(), key.c_str(), value.release());
}

void Scope::addBreadcrumb (Value breadcrumb)
{
    if (breadcrumb.isNull())
        return;

    breadcrumbList.push_back (std::move (breadcrumb));

    // The oldest entries go first: with a limit of N, pushing the N+1-th breadcrumb drops the
    // first one.
    while (breadcrumbList.size() > maxBreadcrumbs)
        breadcrumbList.pop_front();
}

void Scope::clear()
{
    user = Value();
    tags = Value::consume (sentry_value_new_object());
    extra = Value::consume (sentry_value_new_object());
    contexts = Value::consume (sentry_value_new_object());
    transaction.clear();
    breadcrumbList.clear();
}

} // namespace sentry

//==============================================================================
using sentry::Scope;
using sentry::Value;

extern "C"
{

void sentry_set_user (sentry_value_t user)
{
    // The reference is taken over first, so the caller's value is owned here from now on. A null
    // user leaves the scope with no user, as removeUser does.
    auto owned = Value::consume (user);
    Scope::withScopeMut ([&owned] (Scope& scope) { scope.setUser (std::move (owned)); });
}

void sentry_remove_user (void)
{
    Scope::withScopeMut ([] (Scope& scope) { scope.removeUser(); });
}

void sentry_set_tag (const char* key, const char* value)
{
    // A null key or value changes nothing. Otherwise both strings are copied, so the caller keeps
    // its buffers.
    if (key != nullptr && value != nullptr)
        Scope::withScopeMut ([key, value] (Scope& scope) { scope.setTag (key, value); });
}

void sentry_set_extra (const char* key, sentry_value_t value)
{
    // The value is consumed before the key check, so it is still released when owned goes out of
    // scope, even if the key is null and nothing is stored.
    auto owned = Value::consume (value);

    if (key != nullptr)
        Scope::withScopeMut ([key, &owned] (Scope& scope) { scope.setExtra (key, std::move (owned)); });
}

void sentry_set_context (const char* key, sentry_value_t value)
{
    auto owned = Value::consume (value);

    if (key != nullptr)
        Scope::withScopeMut ([key, &owned] (Scope& scope) { scope.setContext (key, std::move (owned)); });
}

void sentry_set_transaction (const char* transaction)
{
    Scope::withScopeMut ([transaction] (Scope& scope) { scope.setTransaction (transaction != nullptr ? transaction : ""); });
}

void sentry_add_breadcrumb (sentry_value_t breadcrumb)
{
    auto owned = Value::consume (breadcrumb);
    Scope::withScopeMut ([&owned] (Scope& scope) { scope.addBreadcrumb (std::move (owned)); });
}

} // extern "C"
