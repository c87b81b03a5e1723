// The pointer moved by another program reaches the stage of the display under it, through the
// real XInput2 backend and the real stage, on the test process's own X server.

#include "E2ESupport.h"
#include "WallpaperE2ESupport.h"

#include "linux/services/LinuxPlatform.h"
#include "machine/SystemMonitor.h"
#include "platform/DesktopWindow.h"
#include "platform/Pointer.h"
#include "platform/WindowList.h"
#include "wallpaper/WallpaperController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <mutex>

namespace murel::testing {
namespace {

using namespace wallpaper;

// Hands every call on to the real view and keeps the scripts the stage runs in its page.
class RecordingWebView final : public WebView {
public:
    // Holds the real view by shared pointer, so it lives as long as this wrapper. Every override
    // except evaluateJavaScript forwards unchanged.
    explicit RecordingWebView(std::shared_ptr<WebView> inner) : inner_(std::move(inner)) {}
    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) override { inner_->setNavigationDelegate(std::move(delegate)); }
    void removeScriptMessageHandler(std::string_view name) override { inner_->removeScriptMessageHandler(name); }
    void addContentRuleList(std::shared_ptr<ContentRuleList> list) override { inner_->addContentRuleList(std::move(list)); }
    void load(const URLRequest& request) override { inner_->load(request); }
    void evaluateJavaScript(std::string script, EvaluationCompletion completion) override
    {
        // Copied before the move below, so the record holds exactly the text the page is given.
        scripts.push_back(script);
        inner_->evaluateJavaScript(std::move(script), std::move(completion));
    }
    void takeSnapshot(std::function<void(std::optional<Bytes> png)> completion) override { inner_->takeSnapshot(std::move(completion)); }
    void removeFromSuperview() override { inner_->removeFromSuperview(); }
    NativeView nativeView() const override { return inner_->nativeView(); }

    // The commands of one type the page received, in order.
    std::vector<nlohmann::json> commands(const std::string& type) const
    {
        // A stage command is a script of this form: the prefix, one JSON object, then a single
        // closing parenthesis.
        static constexpr std::string_view prefix = "window.murelStage && window.murelStage.receive(";
        std::vector<nlohmann::json> found;
        for (const std::string& script : scripts) {
            if (!script.starts_with(prefix))
                continue;
            // The length drops the prefix and the final ")". For example, the script
            // "...receive({"type":"pointer","x":0.25})" yields {"type":"pointer","x":0.25}.
            // Parsing without exceptions turns text that is not JSON into a discarded value, which
            // is_object then rejects.
            auto command = nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1), nullptr, false);
            if (command.is_object() && command.value("type", "") == type)
                found.push_back(command);
        }
        return found;
    }

    std::vector<std::string> scripts;

private:
    std::shared_ptr<WebView> inner_;
};

class RecordingWebEngine final : public WebEngine {
public:
    // Keeps only a reference, so the inner engine must outlive this wrapper.
    explicit RecordingWebEngine(WebEngine& inner) : inner_(inner) {}
    std::shared_ptr<FeatureSwitches> makeFeatureSwitches() override { return inner_.makeFeatureSwitches(); }
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override
    {
        // Every view is recorded in creation order; the test reads the last one, the view the
        // stage made.
        views.push_back(std::make_shared<RecordingWebView>(inner_.makeWebView(configuration)));
        return views.back();
    }
    ContentRuleListStore& defaultContentRuleListStore() override { return inner_.defaultContentRuleListStore(); }

    std::vector<std::shared_ptr<RecordingWebView>> views;

private:
    WebEngine& inner_;
};

TEST(WallpaperPointerE2E, APointerMovedByAnotherProgramReachesTheStageUnderIt)
{
    // Wraps the shared engine so that the views the stage makes record the scripts sent to their
    // pages.
    auto engine = std::make_shared<RecordingWebEngine>(e2eEngine());
    // The process's main queue runs already; the user's desktop pictures stay untouched.
    Linux::installPlatform({.mainScheduler = false, .programPorts = false, .engine = engine, .desktop = true});
    {
        // Every reading is a constant (default power, false, false, no CPU sample, 0.0), so the
        // monitor reports the same state throughout.
        SystemMonitor monitor({}, [] { return PowerReading {}; }, [] { return false; }, [] { return false; },
            [] { return std::optional<CPULoadSample>(); }, [] { return 0.0; });
        // The stage check accepts every path. Each selection plays with the given transition and
        // std::nullopt as its second argument.
        WallpaperController controller(sampleStageDirectory(), monitor, [](const std::string&) { return true; },
            [](const std::string& selection, std::optional<std::int64_t> transition) { return StageCommand::play(selection, std::nullopt, transition); },
            nullptr, std::nullopt);
        WallpaperSettings settings;
        settings.isEnabled = true;
        // With this off, windows covering the display have no say over whether the stage runs.
        settings.pauseWhenCovered = false;
        controller.apply(settings);
        // The server has one screen, so exactly one display entry is expected.
        ASSERT_EQ(controller.displays().size(), 1u);
        auto& entry = controller.displays().begin()->second;
        // Pointer commands are only looked for once the stage reports ready.
        ASSERT_TRUE(runUntil([&] { return entry->stage().isReady(); }));
        ASSERT_TRUE(controller.cursorTracker() && controller.cursorTracker()->isRunning());

        // The screen is 1280 x 800: a quarter across, half down. A warp moves no device, so the
        // move that counts is a relative one from the corner.
        const char* display = std::getenv("DISPLAY");
        // Parking the pointer at the corner first makes the relative move land at 320, 400. That
        // gives 320 / 1280 = 0.25 across and 400 / 800 = 0.5 down.
        ASSERT_EQ(runCommand({"xdotool", "mousemove", "0", "0"}, {{"DISPLAY", display}}), 0);
        ASSERT_EQ(runCommand({"xdotool", "mousemove_relative", "320", "400"}, {{"DISPLAY", display}}), 0);
        auto& view = *engine->views.back();
        // Polls the recorded scripts for up to 10 seconds until a "pointer" command appears.
        ASSERT_TRUE(runUntil([&] { return !view.commands("pointer").empty(); }, Duration(10)));
        auto pointer = view.commands("pointer").back();
        EXPECT_DOUBLE_EQ(pointer.at("x").get<double>(), 0.25);
        EXPECT_DOUBLE_EQ(pointer.at("y").get<double>(), 0.5);

        // Button 1 pressed at the same spot must arrive in the page as a "pointerdown" command.
        ASSERT_EQ(runCommand({"xdotool", "click", "1"}, {{"DISPLAY", display}}), 0);
        EXPECT_TRUE(runUntil([&] { return !view.commands("pointerdown").empty(); }, Duration(10)));
        // Stops the controller inside the scope, before the monitor and controller are destroyed.
        controller.stop();
    }
    // Clears the installed platform pieces so that later tests in the process start without them.
    // The engine is reinstalled as the shared one, with a deleter that does nothing, so this
    // shared_ptr never frees an engine it does not own.
    installPointer(nullptr);
    installWindowList(nullptr);
    installDesktopWindowFactory(nullptr);
    installScreenList(nullptr);
    installWebEngine(std::shared_ptr<WebEngine>(&e2eEngine(), [](WebEngine*) {}));
}

}  // namespace
}  // namespace murel::testing
