/*
 * Value is an owning handle for one reference to a sentry_value_t node, and the C functions below
 * build, read and change those nodes. Constructors return one new reference. Setters and append
 * take over the reference they are given, even on failure. Getters return borrowed references that
 * stay valid only while their container holds them. Containers refuse any insertion that would
 * make a node reach itself.
 */
#include <sentry/Value.h>

#include "JsonWriter.h"
#include "ValueData.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sentry
{

Value Value::consume (sentry_value_t value) noexcept
{
    // Takes over the caller's reference without adding one, so the caller must not decref it
    // afterwards.
    return Value (value);
}

Value Value::borrow (sentry_value_t value) noexcept
{
    // Adds a reference, so the caller keeps its own and must still release it.
    ValueData::incref (value);
    return Value (value);
}

Value::Value (const Value& other) noexcept : value (other.value)
{
    ValueData::incref (value);
}

Value& Value::operator= (const Value& other) noexcept
{
    // The incref comes before the decref so that assigning a handle to itself never drops the
    // count to zero in between.
    ValueData::incref (other.value);
    ValueData::decref (value);
    value = other.value;
    return *this;
}

Value::Value (Value&& other) noexcept : value (other.release()) {}

Value& Value::operator= (Value&& other) noexcept
{
    if (this != &other)
    {
        ValueData::decref (value);
        value = other.release();
    }

    return *this;
}

Value::~Value()
{
    ValueData::decref (value);
}

sentry_value_t Value::release() noexcept
{
    auto released = value;
    // Zero bits read back as no node, so the handle becomes null and its destructor does nothing;
    // the caller now owns the reference.
    value = {};
    return released;
}

bool Value::isNull() const noexcept                      { return ValueData::of (value) == nullptr; }
sentry_value_type_t Value::getType() const noexcept      { return ValueData::getType (value); }
std::string Value::toJson() const                        { return JsonWriter::write (value); }

} // namespace sentry

//==============================================================================
using sentry::ValueData;

namespace
{
    template <typename Kind>
    Kind* contentAs (sentry_value_t value) noexcept
    {
        auto* data = ValueData::of (value);
        return data != nullptr ? std::get_if<Kind> (&data->content) : nullptr;
    }

    /** Refuses what would make a value contain itself: it could never be freed or written out. */
    bool wouldMakeCycle (sentry_value_t container, sentry_value_t item) noexcept
    {
        // If item reaches container, the container would hold itself: appending a list to itself,
        // or an object to its own child, is refused.
        return ValueData::reaches (item, ValueData::of (container));
    }
}

extern "C"
{

void sentry_value_incref (sentry_value_t value)   { ValueData::incref (value); }
void sentry_value_decref (sentry_value_t value)   { ValueData::decref (value); }

sentry_value_t sentry_value_new_null (void)              { return {}; }
sentry_value_t sentry_value_new_bool (int value)         { return ValueData::create (value != 0); }
sentry_value_t sentry_value_new_int32 (int32_t value)    { return ValueData::create (value); }
sentry_value_t sentry_value_new_double (double value)    { return ValueData::create (value); }
sentry_value_t sentry_value_new_list (void)              { return ValueData::create (ValueData::List()); }
sentry_value_t sentry_value_new_object (void)            { return ValueData::create (ValueData::Object()); }

sentry_value_t sentry_value_new_string (const char* value)
{
    if (value == nullptr)
        return {};

    return ValueData::create (std::string (value));
}

sentry_value_type_t sentry_value_get_type (sentry_value_t value)
{
    return ValueData::getType (value);
}

int sentry_value_is_null (sentry_value_t value)
{
    return ValueData::of (value) == nullptr ? 1 : 0;
}

int sentry_value_is_true (sentry_value_t value)
{
    auto* data = ValueData::of (value);

    if (data == nullptr)
        return 0;

    // Booleans count as they are, numbers when nonzero, and strings, lists and objects when not
    // empty.
    return std::visit ([] (const auto& content) -> int
    {
        using Kind = std::decay_t<decltype (content)>;

        if constexpr (std::is_same_v<Kind, bool>)
            return content ? 1 : 0;
        else if constexpr (std::is_arithmetic_v<Kind>)
            return content != 0 ? 1 : 0;
        else
            return content.empty() ? 0 : 1;
    }, data->content);
}

int sentry_value_set_by_key (sentry_value_t value, const char* k, sentry_value_t v)
{
    auto* object = contentAs<ValueData::Object> (value);

    // On any failure v is still released, so the caller never has to clean it up; 1 means it
    // failed, 0 that it was stored.
    if (object == nullptr || k == nullptr || wouldMakeCycle (value, v))
    {
        ValueData::decref (v);
        return 1;
    }

    for (auto& entry : *object)
    {
        // Keys stay unique and in insertion order; setting an existing key releases its old value
        // and reuses the slot.
        if (entry.first == k)
        {
            ValueData::decref (entry.second);
            entry.second = v;
            return 0;
        }
    }

    object->emplace_back (k, v);
    return 0;
}

int sentry_value_append (sentry_value_t value, sentry_value_t v)
{
    auto* list = contentAs<ValueData::List> (value);

    if (list == nullptr || wouldMakeCycle (value, v))
    {
        ValueData::decref (v);
        return 1;
    }

    list->push_back (v);
    return 0;
}

sentry_value_t sentry_value_get_by_key (sentry_value_t value, const char* k)
{
    // The result is borrowed: no reference is added, so it must not be decref'd, and it dies with
    // its container.
    if (auto* object = contentAs<ValueData::Object> (value); object != nullptr && k != nullptr)
        for (auto& entry : *object)
            if (entry.first == k)
                return entry.second;

    return {};
}

sentry_value_t sentry_value_get_by_index (sentry_value_t value, size_t index)
{
    if (auto* list = contentAs<ValueData::List> (value); list != nullptr && index < list->size())
        return (*list)[index];

    return {};
}

size_t sentry_value_get_length (sentry_value_t value)
{
    if (auto* list = contentAs<ValueData::List> (value))
        return list->size();

    if (auto* object = contentAs<ValueData::Object> (value))
        return object->size();

    if (auto* text = contentAs<std::string> (value))
        return text->size();

    // Numbers, booleans and null all have length 0.
    return 0;
}

int32_t sentry_value_as_int32 (sentry_value_t value)
{
    if (auto* integer = contentAs<int32_t> (value))
        return *integer;

    return 0;
}

double sentry_value_as_double (sentry_value_t value)
{
    if (auto* number = contentAs<double> (value))
        return *number;

    if (auto* integer = contentAs<int32_t> (value))
        return *integer;

    // Values of other types read as NaN, while sentry_value_as_int32 returns 0 for anything but an
    // int32.
    return std::numeric_limits<double>::quiet_NaN();
}

const char* sentry_value_as_string (sentry_value_t value)
{
    if (auto* text = contentAs<std::string> (value))
        return text->c_str();

    // Non-strings give an empty static string rather than null. A returned pointer lives only as
    // long as the node does.
    return "";
}

char* sentry_value_to_json (sentry_value_t value)
{
    const auto json = sentry::JsonWriter::write (value);
    // The copy is a malloc'd buffer so a C caller can free it with sentry_string_free; it is null
    // when allocation fails.
    auto* copy = static_cast<char*> (std::malloc (json.size() + 1));

    if (copy != nullptr)
        std::memcpy (copy, json.c_str(), json.size() + 1);

    return copy;
}

void sentry_string_free (char* string)
{
    std::free (string);
}

} // extern "C"
