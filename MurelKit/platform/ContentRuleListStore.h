#pragma once

// The engine's store of content rule lists (one per process) and one compiled list.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murel {

// One compiled content rule list (which loads a page may make), ready to be added to views.
class ContentRuleList {
public:
    virtual ~ContentRuleList() = default;
    virtual const std::string& identifier() const = 0;
};

// The engine's store of compiled content rule lists: one per process, owned by the WebEngine.
class ContentRuleListStore {
public:
    virtual ~ContentRuleListStore() = default;

    // Receives the compiled list, or no list and the reason when there is one.
    using CompileCompletion = std::function<void(std::shared_ptr<ContentRuleList> list, std::optional<std::string> errorDescription)>;

    // Compiles rules (the engine's JSON rule format) and keeps them under identifier, replacing
    // an earlier list of that name. The completion runs later on the main queue, never inside
    // this call.
    virtual void compile(std::string identifier, std::string encodedRules, CompileCompletion completion) = 0;
};

}  // namespace murel
