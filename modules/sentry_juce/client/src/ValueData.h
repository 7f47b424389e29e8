#pragma once

#include <sentry.h>

#include <atomic>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace sentry
{

/** What a non-null sentry_value_t points to: one reference-counted node. */
class ValueData
{
public:
    using List = std::vector<sentry_value_t>;
    using Object = std::vector<std::pair<std::string, sentry_value_t>>;
    using Content = std::variant<bool, int32_t, double, std::string, List, Object>;

    /** A new node holding one reference, which the caller owns. */
    static sentry_value_t create (Content content);
    /** The node of a value, or nullptr for the null value. */
    static ValueData* of (sentry_value_t value) noexcept;

    static void incref (sentry_value_t value) noexcept;
    static void decref (sentry_value_t value) noexcept;

    static sentry_value_type_t getType (sentry_value_t value) noexcept;

    /** A copy that shares nothing with the original, so either may change. */
    static sentry_value_t deepCopy (sentry_value_t value);

    /** True when target is value itself or lies somewhere inside it. */
    static bool reaches (sentry_value_t value, const ValueData* target) noexcept;

    Content content;

private:
    explicit ValueData (Content initialContent) : content (std::move (initialContent)) {}
    ~ValueData();

    std::atomic<long> refCount { 1 };
};

} // namespace sentry
