/*
 * Runs one test of an imported item on a hidden stage and turns what that stage does into a single
 * verdict. run builds a Session, gives it a stage from makeStage, hooks the stage's event and
 * failure callbacks to it, starts the web view and arms a load timer. When the page reports Ready,
 * the session sends the probe command and arms a probe timer in place of the load timer. A probe
 * result, a stage failure or a firing timer then calls finish, which keeps only the first verdict
 * and posts the teardown and the delivery to the scheduler.
 */
#include "stage/LookProbe.h"

#include "support/MurelKit.h"
#include "support/Numbers.h"
#include "support/Task.h"

#include <optional>

namespace murel {

// One run: the hidden stage, the verdict still to deliver and the current timer. The stage's
// event handler keeps the session alive until the verdict is known; timers hold it weakly.
struct LookProbe::Session : std::enable_shared_from_this<Session> {
    Session(Scheduler& scheduler, std::function<void(Verdict)> completion)
        : scheduler(scheduler), completion(std::move(completion)), log(MurelKit::logger("Import"))
    {
    }

    bool isPending() const { return static_cast<bool>(completion); }

    void arm(Duration delay, Verdict verdict, std::string message)
    {
        timer.reset();
        // The timer holds the session weakly, so it never keeps the session alive on its own; one
        // that fires after the session is gone or already decided does nothing.
        timer = Task::after(scheduler, delay, [weakSession = weak_from_this(), verdict, message] {
            auto session = weakSession.lock();
            if (!session || !session->isPending())
                return;
            session->log.error("probe of an imported look: {}", message);
            session->finish(verdict);
        });
    }

    // Only the first verdict counts. The stage is torn down and the verdict delivered from the
    // main queue, outside the stage's own event dispatch.
    void finish(Verdict verdict)
    {
        timer.reset();
        // Taking completion out is what makes isPending false, so a second finish, a late timer or
        // a later event all return early from here on.
        auto delivery = std::exchange(completion, nullptr);
        if (!delivery)
            return;
        // The posted task holds the session until it runs. Clearing onEvent and onFailure drops
        // the handlers that capture the session, which breaks the session-stage cycle that kept
        // both alive.
        scheduler.post([session = shared_from_this(), verdict, delivery = std::move(delivery)] {
            if (auto finished = std::move(session->stage)) {
                finished->onEvent = nullptr;
                finished->onFailure = nullptr;
                finished->tearDown();
            }
            delivery(verdict);
        });
    }

    void handle(const StageEvent& event, const MurelItem::ShaderCode& shader, const JSONValue& settings, Duration probeTimeout)
    {
        if (!isPending() || !stage)
            return;
        if (event.is<StageEvent::Ready>()) {
            if (probing) {
                finish(Verdict::tooHeavy);  // the page was reloaded after a crash while probing
                return;
            }
            // probing is set before the probe is sent, so a later Ready or a crash loop is judged
            // as happening during the probe; the new timer replaces the load timer.
            probing = true;
            stage->send(StageCommand::probe(shader.frag, settings));
            arm(probeTimeout, Verdict::tooHeavy, "no answer in time");
        } else if (const auto* result = event.as<StageEvent::Probe>()) {
            log.info("probe of an imported look: {}", describe(*result));
            // A successful result gives ok whatever else it carries; a failed one goes through
            // verdictFor, e.g. reason slow gives tooHeavy and compile gives doesNotRun.
            finish(result->ok ? Verdict::ok : verdictFor(result->reason));
        }
    }

    void handle(StageController::Failure failure)
    {
        if (!isPending() || !stage)
            return;
        switch (failure) {
        case StageController::Failure::crashedRepeatedly:
            // A crash loop before the page got ready means no test could be made; once probing, it
            // counts against the item.
            finish(probing ? Verdict::tooHeavy : Verdict::unavailable);
            return;
        case StageController::Failure::offlineRules:
            finish(Verdict::unavailable);
            return;
        }
    }

    // A failed result without a reason counts as doesNotRun, and so does any reason value the
    // switch does not list.
    static Verdict verdictFor(std::optional<StageFailure> reason)
    {
        if (!reason)
            return Verdict::doesNotRun;
        switch (*reason) {
        case StageFailure::slow:
            return Verdict::tooHeavy;
        case StageFailure::webgl:
            return Verdict::unavailable;
        case StageFailure::load:
        case StageFailure::compile:
        case StageFailure::lost:
        case StageFailure::glass:
        case StageFailure::other:
            return Verdict::doesNotRun;
        }
        return Verdict::doesNotRun;
    }

    Scheduler& scheduler;
    std::function<void(Verdict)> completion;
    std::optional<Task> timer;
    Logger log;
    bool probing = false;
    // Moved out by finish's posted task; the handlers' null check makes any event after that a
    // no-op.
    std::unique_ptr<StageController> stage;
};

LookProbe::LookProbe(std::filesystem::path stageDirectory, Scheduler& scheduler)
    : makeStage([](const std::filesystem::path& directory) {
        // Ignoring window occlusion keeps the hidden stage running although nothing shows it.
        return std::make_unique<StageController>(directory, StageController::Options {.ignoresWindowOcclusion = true});
    })
    , stageDirectory_(std::move(stageDirectory))
    , scheduler_(scheduler)
{
}

void LookProbe::run(const MurelItem& item, Duration loadTimeout, Duration probeTimeout, std::function<void(Verdict)> completion)
{
    // After run returns, the session is held only by the stage's handlers captured below and,
    // later, by finish's posted task.
    auto session = std::make_shared<Session>(scheduler_, std::move(completion));
    session->stage = makeStage(stageDirectory_);
    session->stage->onEvent = [session, shader = item.shader, settings = item.settings, probeTimeout](const StageEvent& event) {
        session->handle(event, shader, settings, probeTimeout);
    };
    session->stage->onFailure = [session](StageController::Failure failure, const std::string&) { session->handle(failure); };
    session->stage->makeWebView();
    // The load timer starts after the web view is made; if no Ready arrives within loadTimeout,
    // the verdict is unavailable.
    session->arm(loadTimeout, Verdict::unavailable, "the stage did not get ready");
}

std::string LookProbe::describe(const StageEvent::Probe& result)
{
    // Example: ms 12.34, budget 16, reference true and no reason give "12.3 ms, budget 16.0 ms,
    // reference ran, ok".
    std::string budget = result.budgetMs ? Numbers::format(*result.budgetMs, 1) + " ms" : "none";
    std::string reference = !result.reference ? "not timed" : *result.reference ? "ran" : "did not run";
    return Numbers::format(result.ms, 1) + " ms, budget " + budget + ", reference " + reference + ", " + std::string(result.reason ? rawValue(*result.reason) : "ok");
}

}  // namespace murel
