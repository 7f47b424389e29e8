#pragma once

#include <sentry.h>

#include <string>

namespace sentry
{

/** Owns one reference to a sentry_value_t and gives it back when destroyed. */
class Value
{
public:
    /** The null value. */
    Value() noexcept = default;

    /** Takes over the caller's reference. */
    static Value consume (sentry_value_t value) noexcept;
    /** Adds a reference of its own, leaving the caller's. */
    static Value borrow (sentry_value_t value) noexcept;

    Value (const Value& other) noexcept;
    Value& operator= (const Value& other) noexcept;
    Value (Value&& other) noexcept;
    Value& operator= (Value&& other) noexcept;
    ~Value();

    /** The value without a reference of its own: valid while this object holds it. */
    sentry_value_t get() const noexcept                 { return value; }
    /** Hands the reference to the caller and leaves this object null. */
    sentry_value_t release() noexcept;

    bool isNull() const noexcept;
    sentry_value_type_t getType() const noexcept;

    /** The JSON text (valid UTF-8). */
    std::string toJson() const;

private:
    explicit Value (sentry_value_t valueToOwn) noexcept : value (valueToOwn) {}

    sentry_value_t value {};
};

} // namespace sentry
