/*
 * Compiles encoded content rules into WebKitGTK filters kept in one folder. The WebKitGTK store
 * object is made lazily on the first compile, once the folder exists. Each compile hands its
 * identifier and completion to WebKitGTK's asynchronous save, and didSave takes them back to wrap
 * the resulting filter or report the error.
 */
#include "linux/stage/WebKitContentRuleListStore.h"

#include "platform/Scheduler.h"

#include <webkit2/webkit2.h>

#include <system_error>

namespace murel::Linux {

WebKitContentRuleList::WebKitContentRuleList(std::string identifier, GLibOwned<::WebKitUserContentFilter> filter)
    : identifier_(std::move(identifier))
    , filter_(std::move(filter))
{
}

WebKitContentRuleListStore::WebKitContentRuleListStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

namespace {

// What didSave needs once WebKitGTK finishes: the identifier for the compiled list and the
// caller's completion.
struct PendingCompilation {
    std::string identifier;
    ContentRuleListStore::CompileCompletion completion;
};

using PendingData = CallbackData<PendingCompilation>;

void didSave(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes back ownership of the state handed over in compile, so it is freed on every path.
    std::unique_ptr<PendingCompilation> pending = PendingData::takeBack(data);
    GLibOwned<GError> error;
    GLibOwned<::WebKitUserContentFilter> filter(
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, outParameter(error)));
    if (!filter) {
        std::optional<std::string> description;
        // A failure without a GError still yields a null list, only with no description.
        if (error)
            description = error->message;
        pending->completion(nullptr, description);
        return;
    }
    pending->completion(std::make_shared<WebKitContentRuleList>(pending->identifier, std::move(filter)), std::nullopt);
}

}  // namespace

void WebKitContentRuleListStore::compile(std::string identifier, std::string encodedRules, CompileCompletion completion)
{
    if (!store_) {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        if (error) {
            // Posted rather than called, so the completion does not run inside compile.
            mainScheduler().post([completion = std::move(completion), description = error.message()] { completion(nullptr, description); });
            return;
        }
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, error);
        store_ = GObjectRef<::WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder_.c_str()));
    }
    GLibOwned<GBytes> source(g_bytes_new(encodedRules.data(), encodedRules.size()));
    auto pending = std::make_unique<PendingCompilation>(PendingCompilation {identifier, std::move(completion)});
    webkit_user_content_filter_store_save(store_.get(), identifier.c_str(), source.get(), nullptr, didSave, PendingData::handOver(std::move(pending)));
}

}  // namespace murel::Linux
