#pragma once

#include "content/MurelItem.h"
#include "platform/Scheduler.h"
#include "stage/StageController.h"
#include "stage/StageEvent.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace murel {

// Test run of an imported item: a hidden stage loads the page, the page probes the item's
// shader against its own budget, and the answer (or a crash, or silence) becomes a verdict.
// A test run never writes crash-guard marks. Main thread only.
class LookProbe {
public:
    enum class Verdict {
        ok,
        // Reported too slow, crashed or reloaded while probing, or no answer in time.
        tooHeavy,
        // The page reported another failure, such as "compile".
        doesNotRun,
        // No test could be made: the page did not get ready, its rules failed, or no WebGL.
        unavailable,
    };

    using MakeStage = std::function<std::unique_ptr<StageController>(const std::filesystem::path& stageDirectory)>;

    explicit LookProbe(std::filesystem::path stageDirectory, Scheduler& scheduler = mainScheduler());

    // Starts a run; completion receives the verdict later on the main queue, once the stage
    // is torn down. loadTimeout bounds the wait for the page, probeTimeout the probe itself.
    void run(const MurelItem& item, Duration loadTimeout, Duration probeTimeout, std::function<void(Verdict)> completion);

    // How a probe result is logged: "12.3 ms, budget 16.0 ms, reference ran, ok".
    static std::string describe(const StageEvent::Probe& result);

    const std::filesystem::path& stageDirectory() const { return stageDirectory_; }

    // Makes the hidden stage of each run: by default one that keeps running unseen, without
    // high refresh and without a crash guard.
    MakeStage makeStage;

private:
    struct Session;

    std::filesystem::path stageDirectory_;
    Scheduler& scheduler_;
};

}  // namespace murel
