/*
 * Declares a compiled content rule list that owns a WebKitGTK filter, and a store that makes such
 * lists from encoded rules kept in one folder. The store's WebKitGTK object stays empty until the
 * first compile creates it.
 */
#pragma once

#include "linux/stage/WebKitOwnership.h"
#include "platform/ContentRuleListStore.h"

#include <filesystem>

typedef struct _WebKitUserContentFilterStore WebKitUserContentFilterStore;

namespace murel::Linux {

// A compiled WebKitGTK content filter.
class WebKitContentRuleList final : public ContentRuleList {
public:
    WebKitContentRuleList(std::string identifier, GLibOwned<::WebKitUserContentFilter> filter);

    const std::string& identifier() const override { return identifier_; }
    ::WebKitUserContentFilter* filter() const { return filter_.get(); }

private:
    std::string identifier_;
    GLibOwned<::WebKitUserContentFilter> filter_;
};

// WebKitGTK's content filter store in one folder (compiled lists are kept there between runs).
class WebKitContentRuleListStore final : public ContentRuleListStore {
public:
    explicit WebKitContentRuleListStore(std::filesystem::path folder);

    void compile(std::string identifier, std::string encodedRules, CompileCompletion completion) override;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    // Empty until a compile first succeeds in creating the folder; then reused for every later
    // compile.
    GObjectRef<::WebKitUserContentFilterStore> store_;
};

}  // namespace murel::Linux
