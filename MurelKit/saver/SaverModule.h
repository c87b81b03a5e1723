#pragma once

#include "content/Catalog.h"
#include "content/Library.h"
#include "platform/DistributedNotificationCenter.h"
#include "saver/SaverActivity.h"
#include "settings/SettingsStore.h"
#include "stage/LookGuard.h"
#include "support/Logger.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace murel {

// The screen saver process's shared objects, each made on first use and kept for the life of
// the module: the settings store, the stage directory, the catalog, the crash guard, the
// logger and the screen saver activity.
class SaverModule {
public:
    struct Makers {
        std::function<std::unique_ptr<SettingsStore>()> store = SettingsStore::shared;
        std::function<LookGuard()> lookGuard = LookGuard::shared;
        std::function<SaverActivity&()> activity = SaverActivity::shared;
        // A fresh read of the imported items.
        std::function<std::unique_ptr<Library>()> library = Library::shared;
        std::shared_ptr<DistributedNotificationCenter> center;  // the installed one when empty
    };

    SaverModule(std::filesystem::path stageDirectory, Makers makers);
    SaverModule(const SaverModule&) = delete;
    SaverModule& operator=(const SaverModule&) = delete;

    // The process's module; the first call names the stage directory, later calls ignore it.
    static SaverModule& shared(const std::filesystem::path& stageDirectory = {});

    SettingsStore& saverStore();
    const std::filesystem::path& saverStageDirectory() const { return stageDirectory_; }
    // The stage directory's catalog, or the fallback catalog when it cannot be read.
    const Catalog& saverCatalog();
    LookGuard& saverLookGuard();
    const Logger& saverLog() const { return log_; }
    // The shared activity, which logs every change of a run.
    SaverActivity& saverActivity();
    DistributedNotificationCenter* center() const { return center_.get(); }
    std::unique_ptr<Library> readLibrary() const { return makers_.library(); }
    // Takes the one host liveness line of the process; false once it was taken.
    bool takeHostLivenessLog() { return !std::exchange(hostLivenessLogged_, true); }

private:
    std::filesystem::path stageDirectory_;
    Makers makers_;
    std::shared_ptr<DistributedNotificationCenter> center_;
    Logger log_;
    std::once_flag storeOnce_, catalogOnce_, lookGuardOnce_, activityOnce_;
    std::unique_ptr<SettingsStore> store_;
    std::optional<Catalog> catalog_;
    std::optional<LookGuard> lookGuard_;
    SaverActivity* activity_ = nullptr;
    bool hostLivenessLogged_ = false;
};

}  // namespace murel
