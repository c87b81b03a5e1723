/*
 * Holds the screen saver process's shared objects and builds each lazily. Each accessor runs its
 * maker once under a once_flag, then returns a reference that stays valid for the module's life.
 * The centre and logger are set in the constructor; the store, catalog, look guard and activity
 * are made on their first call.
 */
#include "saver/SaverModule.h"

#include "support/MurelKit.h"

namespace murel {

SaverModule::SaverModule(std::filesystem::path stageDirectory, Makers makers)
    : stageDirectory_(std::move(stageDirectory))
    , makers_(std::move(makers))
    , center_(makers_.center ? makers_.center : installedDistributedNotificationCenter())
    , log_(MurelKit::logger("Saver"))
{
}

SaverModule& SaverModule::shared(const std::filesystem::path& stageDirectory)
{
    // One per process, like the extension's module it plays; never released.
    static SaverModule* module = new SaverModule(stageDirectory, Makers {});
    return *module;
}

SettingsStore& SaverModule::saverStore()
{
    std::call_once(storeOnce_, [this] { store_ = makers_.store(); });
    return *store_;
}

const Catalog& SaverModule::saverCatalog()
{
    std::call_once(catalogOnce_, [this] {
        // Any exception while reading the directory yields the fallback catalog, so callers always
        // receive a catalog.
        try {
            catalog_ = Catalog::loadStageDirectory(stageDirectory_);
        } catch (...) {
            catalog_ = Catalog::fallback();
        }
    });
    return *catalog_;
}

LookGuard& SaverModule::saverLookGuard()
{
    std::call_once(lookGuardOnce_, [this] {
        // Logged a single time, at first use of the guard, and records only whether the boot
        // session string is nonempty.
        log_.info("look guard: boot session known={}", !LookGuard::systemBootSession().empty());
        lookGuard_ = makers_.lookGuard();
    });
    return *lookGuard_;
}

SaverActivity& SaverModule::saverActivity()
{
    std::call_once(activityOnce_, [this] {
        activity_ = &makers_.activity();
        // onChange is set here once, replacing any handler already on the shared activity, so that
        // every later change of the run is logged.
        activity_->onChange = [this] { log_.info("system screensaver running={}", activity_->isRunning()); };
    });
    return *activity_;
}

}  // namespace murel
