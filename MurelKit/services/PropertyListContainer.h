#pragma once

#include "platform/DefaultsValue.h"

#include <cstddef>
#include <string>
#include <utility>

namespace murel::PropertyList {

// An array or dictionary of a list being read, whose values arrive one at a time, a
// dictionary's each after its key. A repeated key keeps the last value, as the library does.
class ContainerValue {
public:
    explicit ContainerValue(bool isDictionary, std::size_t arraySize = 0)
        : isDictionary_(isDictionary)
    {
        if (!isDictionary)
            array_.reserve(arraySize);
    }

    bool isDictionary() const { return isDictionary_; }
    void setKey(std::string key) { key_ = std::move(key); }

    void add(DefaultsValue&& value)
    {
        if (isDictionary_)
            dictionary_.insert_or_assign(std::move(key_), std::move(value));
        else
            array_.push_back(std::move(value));
    }

    DefaultsValue take()
    {
        if (isDictionary_)
            return DefaultsValue(std::move(dictionary_));
        return DefaultsValue(std::move(array_));
    }

private:
    bool isDictionary_;
    std::string key_;
    DefaultsValue::Array array_;
    DefaultsValue::Dictionary dictionary_;
};

}  // namespace murel::PropertyList
