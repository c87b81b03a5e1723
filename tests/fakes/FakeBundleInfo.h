#pragma once

#include "support/JSONValue.h"
#include "platform/BundleInfo.h"

#include <map>

namespace murel::testing {

// An information file held in memory; values may be of any JSON type, like a property list.
class FakeBundleInfo final : public BundleInfo {
public:
    FakeBundleInfo() = default;
    explicit FakeBundleInfo(JSONValue::Object values) : values_(std::move(values)) {}

    std::optional<std::string> stringValue(std::string_view key) const override;

private:
    JSONValue::Object values_;
};

}  // namespace murel::testing
