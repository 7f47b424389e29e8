/*
 * Stores each non-null value as a heap ValueData whose address is kept in the handle's _bits, so a
 * zero handle is the null value. Nodes are reference counted, and destroying a list or object
 * releases each child, so a whole tree is freed in one cascade.
 */
#include "ValueData.h"

#include <cstdint>

namespace sentry
{

sentry_value_t ValueData::create (Content content)
{
    sentry_value_t value {};
    value._bits = static_cast<uint64_t> (reinterpret_cast<uintptr_t> (new ValueData (std::move (content))));
    return value;
}

ValueData* ValueData::of (sentry_value_t value) noexcept
{
    return reinterpret_cast<ValueData*> (static_cast<uintptr_t> (value._bits));
}

void ValueData::incref (sentry_value_t value) noexcept
{
    if (auto* data = of (value))
        data->refCount.fetch_add (1, std::memory_order_relaxed);
}

void ValueData::decref (sentry_value_t value) noexcept
{
    if (auto* data = of (value))
        if (data->refCount.fetch_sub (1, std::memory_order_acq_rel) == 1)
            delete data;
}

ValueData::~ValueData()
{
    if (auto* list = std::get_if<List> (&content))
        for (auto& item : *list)
            decref (item);

    if (auto* object = std::get_if<Object> (&content))
        for (auto& entry : *object)
            decref (entry.second);
}

sentry_value_type_t ValueData::getType (sentry_value_t value) noexcept
{
    auto* data = of (value);

    if (data == nullptr)
        return SENTRY_VALUE_TYPE_NULL;

    // The indices follow the order of Content: bool, int32_t, double, string, List, Object; index
    // 5 falls to the default.
    switch (data->content.index())
    {
        case 0:  return SENTRY_VALUE_TYPE_BOOL;
        case 1:  return SENTRY_VALUE_TYPE_INT32;
        case 2:  return SENTRY_VALUE_TYPE_DOUBLE;
        case 3:  return SENTRY_VALUE_TYPE_STRING;
        case 4:  return SENTRY_VALUE_TYPE_LIST;
        default: return SENTRY_VALUE_TYPE_OBJECT;
    }
}

sentry_value_t ValueData::deepCopy (sentry_value_t value)
{
    auto* data = of (value);

    if (data == nullptr)
        return {};

    if (auto* list = std::get_if<List> (&data->content))
    {
        List copy;
        copy.reserve (list->size());

        for (auto& item : *list)
            copy.push_back (deepCopy (item));

        return create (std::move (copy));
    }

    if (auto* object = std::get_if<Object> (&data->content))
    {
        Object copy;
        copy.reserve (object->size());

        for (auto& entry : *object)
            copy.emplace_back (entry.first, deepCopy (entry.second));

        return create (std::move (copy));
    }

    // Scalars and strings hold no references, so copying the variant is enough.
    return create (data->content);
}

bool ValueData::reaches (sentry_value_t value, const ValueData* target) noexcept
{
    auto* data = of (value);

    if (data == nullptr)
        return false;

    // Nodes are compared by address, so an equal but distinct node does not count. The search is
    // depth-first and stops at the first hit.
    if (data == target)
        return true;

    if (auto* list = std::get_if<List> (&data->content))
        for (auto& item : *list)
            if (reaches (item, target))
                return true;

    if (auto* object = std::get_if<Object> (&data->content))
        for (auto& entry : *object)
            if (reaches (entry.second, target))
                return true;

    return false;
}

} // namespace sentry
