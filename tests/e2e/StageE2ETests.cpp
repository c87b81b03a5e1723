/*
 * Drives the real stage controller on the real engine and checks what the page it loads does and
 * lets through. Most tests open the sample stage in a GTK window with openStage, send
 * StageCommands, and run the main loop with runUntil until the controller's state or the
 * StageEvents collected in events_ show the outcome. waitForEvent searches from a given index, so
 * a test can skip events that came before a step. playAndWaitForPalette ends either when the
 * palette names the latest play or when lastError changes. Some tests build their own controller
 * without the window to reach states openStage cannot.
 */
#include "E2ESupport.h"
#include "fakes/TemporaryFolder.h"

#include "stage/HighRefresh.h"
#include "stage/StageController.h"
#include "stage/StageSchemeHandler.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace murel::testing {
namespace {

// Default window size in pixels; the snapshot test expects the view to get this width.
constexpr int viewWidth = 480;
constexpr int viewHeight = 270;

// The real stage controller on the real engine, showing the sample stage in a window.
class StageE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), viewWidth, viewHeight);
    }

    // The stage is torn down before it is released and before the window holding its view is
    // destroyed. stage_ may already be null here when a test released it from inside one of its
    // callbacks.
    void TearDown() override
    {
        if (stage_)
            stage_->tearDown();
        stage_.reset();
        gtk_widget_destroy(window_);
    }

    // Must be called under ASSERT_NO_FATAL_FAILURE, because its ASSERT only returns from this
    // helper. ignoresWindowOcclusion is set so the window need not be uncovered for frames to
    // count.
    void openStage(bool unlockHighRefresh = false)
    {
        stage_ = std::make_unique<StageController>(sampleStageDirectory(),
            StageController::Options {.unlockHighRefresh = unlockHighRefresh, .ignoresWindowOcclusion = true}, e2eEngine());
        // Set before the web view is made, so the first events already land in events_.
        stage_->onEvent = [this](const StageEvent& event) { events_.push_back(event); };
        auto view = stage_->makeWebView();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view->nativeView().handle));
        gtk_widget_show_all(window_);
        ASSERT_TRUE(runUntil([&] { return stage_->isReady(); })) << stage_->lastError().value_or("no error");
    }

    ::WebKitWebView* webView() const { return WEBKIT_WEB_VIEW(stage_->webView()->nativeView().handle); }

    // The first event of kind P at or after index from that matches.
    template<class P>
    const P* waitForEvent(const std::function<bool(const P&)>& matches = {}, size_t from = 0)
    {
        // Each turn of the loop rescans events_ from the given index, so an event that arrives
        // late is still found. The result is null when runUntil gives up.
        const P* found = nullptr;
        runUntil([&] {
            for (size_t index = from; index < events_.size() && !found; ++index) {
                const P* payload = events_[index].as<P>();
                if (payload && (!matches || matches(*payload)))
                    found = payload;
            }
            return found != nullptr;
        });
        return found;
    }

    // Plays and waits for the palette that names this play.
    bool playAndWaitForPalette(StageCommand command)
    {
        // A changed error ends the wait early instead of waiting out the time limit; the result is
        // then false.
        std::optional<std::string> errorBefore = stage_->lastError();
        stage_->send(std::move(command));
        runUntil([&] { return stage_->paletteIsForLatestPlay() || stage_->lastError() != errorBefore; });
        return stage_->paletteIsForLatestPlay();
    }

    GtkWidget* window_ = nullptr;
    std::unique_ptr<StageController> stage_;
    std::vector<StageEvent> events_;
};

TEST_F(StageE2ETest, PageLoadsThroughTheSchemeWithTheHandlersHeaders)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    EXPECT_TRUE(stage_->rulesInstalled());
    EXPECT_STREQ(webkit_web_view_get_uri(webView()), "murel-stage://stage/index.html");

    WebKitURIResponse* response = webkit_web_resource_get_response(webkit_web_view_get_main_resource(webView()));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(webkit_uri_response_get_status_code(response), 200u);
    EXPECT_STREQ(webkit_uri_response_get_mime_type(response), "text/html");

    // WebKitGTK keeps no HTTP headers of a custom scheme's document, but the page sees them on
    // a request of its own for the same file.
    auto headers = nlohmann::json::parse(callInPage(webView(),
        "const response = await fetch('index.html');"
        "return Object.fromEntries(['Content-Type', 'Content-Length', 'Content-Security-Policy', 'X-Content-Type-Options', 'Cache-Control']"
        "    .map(name => [name, response.headers.get(name)]).concat([['status', response.status]]));"));
    // These are the headers the page's own fetch of index.html received, gathered into JSON
    // together with the status.
    EXPECT_EQ(headers["status"], 200);
    EXPECT_EQ(headers["Content-Type"], "text/html; charset=utf-8");
    EXPECT_EQ(headers["Content-Security-Policy"], StageSchemeHandler::contentSecurityPolicy);
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(headers["Cache-Control"], "no-store");
    // Content-Length must equal the size of index.html on disk.
    EXPECT_EQ(headers["Content-Length"], std::to_string(std::filesystem::file_size(sampleStageDirectory() / "index.html")));

    // The policy is in force: the page's scripts came from the stage, inline script does not run.
    EXPECT_EQ(callInPage(webView(), "return typeof window.murelStage.receive;"), "\"function\"");
    // The script element is added to the page, but the policy keeps its text from running, so
    // window.inlineRan stays unset and the answer is false.
    EXPECT_EQ(callInPage(webView(),
                  "const script = document.createElement('script'); script.textContent = 'window.inlineRan = true';"
                  "document.head.appendChild(script); return window.inlineRan === true;"),
        "false");
}

TEST_F(StageE2ETest, PlayYieldsAPaletteCarryingItsPlayNumber)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    ASSERT_TRUE(playAndWaitForPalette(StageCommand::play("sculpt-forms")));
    // The palette belongs to the most recent play number sent.
    EXPECT_EQ(stage_->paletteForPlay(), stage_->playsSent());
    ASSERT_FALSE(stage_->palette().empty());
    for (const std::string& colour : stage_->palette())
        EXPECT_EQ(colour.size(), 7u) << colour;
    EXPECT_NE(waitForEvent<StageEvent::Backdrop>(), nullptr);
    EXPECT_NE(waitForEvent<StageEvent::Stats>([](const StageEvent::Stats& stats) { return stats.fps > 0; }), nullptr);
}

// The native side measures the pointer from the top left of the display; shaders take it from
// the bottom left, as their pixels.
TEST_F(StageE2ETest, ShadersSeeThePointerWhereItIs)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    // Red: the pointer is in the upper half; green: there is a pointer.
    std::string frag = "uniform vec2 u_pointer;\n"
                       "void main() { gl_FragColor = vec4(u_pointer.y > 0.5 ? 1.0 : 0.0, u_pointer.y >= 0.0 ? 1.0 : 0.0, 0.0, 1.0); }";
    // Worked cases: a pointer at 0.2 from the top is 0.8 to the shader, above 0.5 and not
    // negative, so red and green give #ffff00. A press at 0.9 is 0.1, so only green shows,
    // #00ff00. After the pointer leaves, u_pointer.y is below zero and the colour is black.
    struct Case {
        const char* name;
        StageCommand pointer;
        const char* colour;
    } cases[] = {
        {"moved near the top", StageCommand::pointer(0.5, 0.2), "#ffff00"},
        {"pressed near the bottom", StageCommand::pointerDown(0.5, 0.9), "#00ff00"},
        {"gone", StageCommand::pointerLeave(), "#000000"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The pointer is sent before each play, and the shader is played again each time, so the
        // palette shows only the current pointer.
        stage_->send(test.pointer);
        ASSERT_TRUE(playAndWaitForPalette(StageCommand::playItem(frag, JSONValue(JSONValue::Object {}))));
        EXPECT_EQ(stage_->palette(), std::vector<std::string> {test.colour});
    }
}

// A stage whose window is hidden gets no frames from the engine; its play is not given up as
// too slow, and it runs again once shown.
TEST_F(StageE2ETest, HiddenWindowKeepsItsPlay)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    ASSERT_TRUE(playAndWaitForPalette(StageCommand::play("sculpt-forms")));
    // Only stats reported after hiding are counted; one comes each second, so nine with fps 0 mean
    // about nine seconds without frames.
    size_t from = events_.size();
    gtk_widget_hide(window_);
    // Longer than the page's patience with a shader that draws under 2 frames a second.
    ASSERT_TRUE(runUntil([&] {
        return std::count_if(events_.begin() + static_cast<long>(from), events_.end(), [](const StageEvent& event) {
            const auto* stats = event.as<StageEvent::Stats>();
            return stats && stats->fps == 0;
        }) >= 9;
    }, Duration(30)));
    // No error: the page did not give up the play while it drew nothing.
    EXPECT_EQ(stage_->lastError(), std::nullopt);
    gtk_widget_show_all(window_);
    from = events_.size();
    // Once the window is shown again, a frame count above zero after that point shows the play
    // resumed.
    EXPECT_NE(waitForEvent<StageEvent::Stats>([](const StageEvent::Stats& stats) { return stats.fps > 0; }, from), nullptr);
}

TEST_F(StageE2ETest, EveryCatalogPresetAndAnImportedItemPlay)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    std::ifstream file(sampleStageDirectory() / "catalog.json");
    nlohmann::json catalog = nlohmann::json::parse(file);
    ASSERT_TRUE(catalog.at("shaders").size() >= 3);
    for (const auto& shader : catalog.at("shaders")) {
        ASSERT_TRUE(shader.contains("presets"));
        for (const auto& preset : shader.at("presets")) {
            std::string id = shader.at("id").get<std::string>();
            std::string presetID = preset.at("id").get<std::string>();
            SCOPED_TRACE(id + "/" + presetID);
            // Every preset needs its thumbnail at thumbs/<shader id>/<preset id>.jpg.
            EXPECT_TRUE(std::filesystem::is_regular_file(sampleStageDirectory() / "thumbs" / id / (presetID + ".jpg")));
            EXPECT_TRUE(playAndWaitForPalette(StageCommand::play(id, presetID, 0)));
            EXPECT_EQ(stage_->paletteForPlay(), stage_->playsSent());
            EXPECT_EQ(stage_->lastError(), std::nullopt);
        }
    }

    // The colour 0.2, 0.4, 0.8 scaled to 255 is 51, 102, 204, which is #3366cc. step makes each of
    // the 12 stripes either that colour or black, so both must be in the palette.
    auto settings = JSONValue::parse(R"({"colour": [0.2, 0.4, 0.8], "stripes": 12})");
    std::string frag = "uniform vec2 u_resolution; uniform vec3 u_colour; uniform float u_stripes;\n"
                       "void main() { float s = step(0.5, fract(gl_FragCoord.x / u_resolution.x * u_stripes));"
                       " gl_FragColor = vec4(u_colour * s, 1.0); }";
    EXPECT_TRUE(playAndWaitForPalette(StageCommand::playItem(frag, *settings, std::nullopt, "look-1")));
    EXPECT_EQ(stage_->paletteForPlay(), stage_->playsSent());
    std::set<std::string> colours(stage_->palette().begin(), stage_->palette().end());
    EXPECT_TRUE(colours.contains("#000000"));
    EXPECT_TRUE(colours.contains("#3366cc"));

    // A shader that does not compile is reported for its play; the previous one keeps playing.
    stage_->send(StageCommand::playItem("void main() { gl_FragColor = nonsense; }", JSONValue(JSONValue::Object {})));
    // A compile failure is reported as lastError with the "compile: " prefix.
    ASSERT_TRUE(runUntil([&] { return stage_->lastError().has_value(); }));
    EXPECT_TRUE(stage_->lastError()->starts_with("compile: ")) << *stage_->lastError();
    // lastError already has a value here, so it can be dereferenced; the wait ends when a "load: "
    // error replaces the compile error.
    stage_->send(StageCommand::play("no-such-shader"));
    ASSERT_TRUE(runUntil([&] { return stage_->lastError()->starts_with("load: "); })) << *stage_->lastError();
}

TEST_F(StageE2ETest, NetworkAccessFromThePageIsBlocked)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    // The server counts connections, so the test shows that no request reached it, not only that
    // the page saw a failure.
    ConnectionCounter server;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    std::string attempts = "const fetched = await fetch('" + url + "data.json').then(() => 'loaded', () => 'blocked');"
                           "const image = await new Promise(resolve => { const picture = new Image();"
                           " picture.onload = () => resolve('loaded'); picture.onerror = () => resolve('blocked');"
                           " picture.src = '" + url + "picture.png'; });"
                           "return [fetched, image];";
    EXPECT_EQ(callInPage(webView(), attempts), "[\"blocked\",\"blocked\"]");
    // Leaves time for a late connection to arrive before counting.
    runFor(Duration(0.2));
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(StageE2ETest, NavigationAwayIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    ConnectionCounter server;
    // Both a file on the stage's own scheme and a local HTTP address must be refused.
    for (std::string target : {std::string("murel-stage://stage/catalog.json"), "http://127.0.0.1:" + std::to_string(server.port()) + "/"}) {
        SCOPED_TRACE(target);
        // Only log lines written after this mark count.
        LogMark mark;
        callInPage(webView(), "location.href = '" + target + "'; return true;");
        EXPECT_TRUE(runUntil([&] { return mark.contains("navigation refused"); }, Duration(5)));
        // After a pause the page must still be index.html with its murelStage object, so nothing
        // replaced it.
        runFor(Duration(0.3));
        EXPECT_STREQ(webkit_web_view_get_uri(webView()), "murel-stage://stage/index.html");
        EXPECT_EQ(callInPage(webView(), "return typeof window.murelStage;"), "\"object\"");
    }
    // window.open yields null: no second page is made.
    EXPECT_EQ(callInPage(webView(), "return window.open('murel-stage://stage/index.html') === null;"), "true");
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(stage_->isReady());
}

TEST_F(StageE2ETest, WebContentCrashReloadsAndReplaysQualityAndPlay)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    QualitySettings quality;
    quality.tier = QualityTier::battery;
    quality.maxFps = 30;
    // Quality is sent before the play, so both must be replayed after the crash.
    stage_->send(StageCommand::quality(quality));
    ASSERT_TRUE(playAndWaitForPalette(StageCommand::play("aurora-veil", "night")));
    std::int64_t playBefore = stage_->playsSent();

    LogMark mark;
    webkit_web_view_terminate_web_process(webView());
    // Checked right after the terminate call, without running the loop first.
    EXPECT_TRUE(mark.contains("web content process terminated"));
    size_t afterCrash = events_.size();
    // Only events after the crash count, so the stage's first Ready cannot satisfy the wait.
    ASSERT_NE(waitForEvent<StageEvent::Ready>({}, afterCrash), nullptr);
    ASSERT_TRUE(runUntil([&] { return stage_->isReady() && stage_->paletteIsForLatestPlay(); }));
    // The replayed play is sent with a new, higher play number.
    EXPECT_GT(stage_->playsSent(), playBefore);
    // The replayed quality reaches the new page: its stats report the battery tier's cap and scale.
    auto* stats = waitForEvent<StageEvent::Stats>([](const StageEvent::Stats& stats) { return stats.fps > 0; }, afterCrash);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->maxFps, 30);
    // The battery tier's stats report a cap of 30 frames a second and a render scale of 0.5.
    EXPECT_EQ(stats->renderScale, 0.5);
}

// Owners drop their stage from inside its events: on "ready" (inside the engine's script
// message) and when it gives up after crashes (inside its report of the dead content process,
// killed for real).
TEST_F(StageE2ETest, OwnerMayTearTheStageDownInsideItsEvents)
{
    struct Case {
        const char* name;
        bool crash;
    } cases[] = {{"on ready", false}, {"on crashed", true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_NO_FATAL_FAILURE(openStage());
        bool tornDown = false;
        int readies = 0;
        // Releases stage_ from inside the stage's own callback; TearDown later finds stage_ null
        // and skips it.
        auto tearDown = [&] {
            stage_->tearDown();
            stage_.reset();
            tornDown = true;
        };
        // Replaces the handler openStage set, so events_ no longer grows for this stage. The first
        // Ready came before this handler was set, so readies starts at zero.
        stage_->onEvent = [&, crash = test.crash](const StageEvent& event) {
            readies += event.is<StageEvent::Ready>();
            if (!crash && event.is<StageEvent::Ready>())
                tearDown();
        };
        stage_->onFailure = [&, crash = test.crash](StageController::Failure failure, const std::string&) {
            if (crash && failure == StageController::Failure::crashedRepeatedly)
                tearDown();
        };
        if (test.crash) {
            // Three crashes reload the page; the fourth within a minute ends the stage.
            for (int crash = 1; crash <= 3; ++crash) {
                killWebProcesses();
                // Each of the first three kills is followed by a reload, and its Ready raises
                // readies to the crash's number.
                ASSERT_TRUE(runUntil([&] { return readies == crash; })) << "crash " << crash;
            }
            // The fourth kill brings crashedRepeatedly, which tears the stage down inside its
            // failure report.
            killWebProcesses();
        } else {
            // The reload brings a new Ready, and the stage is torn down inside that event.
            webkit_web_view_reload(webView());
        }
        ASSERT_TRUE(runUntil([&] { return tornDown; }));
        // Lets any callbacks still pending run after the stage is gone.
        runFor(Duration(0.3));
    }
    // The engine is unharmed: a new stage gets ready and plays.
    ASSERT_NO_FATAL_FAILURE(openStage());
    EXPECT_TRUE(playAndWaitForPalette(StageCommand::play("sculpt-forms")));
}

TEST_F(StageE2ETest, MessageFromASubframeIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    LogMark mark;
    std::string posts = "const frame = document.createElement('iframe'); document.body.appendChild(frame);"
                        "await new Promise(resolve => setTimeout(resolve, 50));"
                        "frame.contentWindow.webkit.messageHandlers.murel.postMessage({type: 'error', code: 'from-subframe'});"
                        "window.webkit.messageHandlers.murel.postMessage({type: 'error', code: 'from-main-frame'});"
                        "return true;";
    EXPECT_EQ(callInPage(webView(), posts), "true");
    // lastError joins code and message with ": "; the message is empty here. Only the main frame's
    // code may arrive.
    ASSERT_TRUE(runUntil([&] { return stage_->lastError() == "from-main-frame: "; }));
    EXPECT_TRUE(mark.contains("message from outside the stage page dropped"));
    for (const StageEvent& event : events_) {
        if (auto* error = event.as<StageEvent::Error>()) {
            // No error event may carry the subframe's code.
            EXPECT_NE(error->code, "from-subframe");
        }
    }
}

TEST_F(StageE2ETest, SnapshotIsAPNGOfTheViewsSizeAndNotOneFlatColour)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    ASSERT_TRUE(playAndWaitForPalette(StageCommand::play("sculpt-forms")));
    std::optional<Bytes> png;
    bool answered = false;
    stage_->webView()->takeSnapshot([&](std::optional<Bytes> picture) {
        png = std::move(picture);
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    ASSERT_TRUE(png.has_value());
    ASSERT_GE(png->size(), 8u);
    // Bytes 1 to 3 of the PNG signature spell "PNG".
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");

    // Feeds the PNG bytes to cairo in order; a read past the end reports an error instead of
    // copying.
    struct Reader {
        const Bytes& bytes;
        size_t offset = 0;
    } reader {*png};
    cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* reader = static_cast<Reader*>(closure);
            if (reader->offset + length > reader->bytes.size())
                return CAIRO_STATUS_READ_ERROR;
            std::copy_n(reader->bytes.begin() + static_cast<long>(reader->offset), length, data);
            reader->offset += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(webView()), &allocation);
    // The picture matches the view's allocation, which in turn has the window's default width.
    EXPECT_EQ(cairo_image_surface_get_width(picture), allocation.width);
    EXPECT_EQ(cairo_image_surface_get_height(picture), allocation.height);
    EXPECT_EQ(allocation.width, viewWidth);

    std::set<std::uint32_t> colours;
    cairo_surface_flush(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    int stride = cairo_image_surface_get_stride(picture);
    // Samples every ninth pixel in both directions; each pixel is four bytes at row offset y times
    // stride.
    for (int y = 0; y < cairo_image_surface_get_height(picture); y += 9) {
        for (int x = 0; x < cairo_image_surface_get_width(picture); x += 9)
            colours.insert(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
    }
    // More than 16 distinct sampled values rule out one flat colour.
    EXPECT_GT(colours.size(), 16u);
    cairo_surface_destroy(picture);
}

TEST_F(StageE2ETest, HighRefreshIsSupportedAndUnlocksTheStage)
{
    EXPECT_TRUE(HighRefresh::isSupported(e2eEngine()));
    ASSERT_NO_FATAL_FAILURE(openStage(true));
    EXPECT_TRUE(stage_->highRefreshUnlocked());
}

TEST_F(StageE2ETest, RulesThatDoNotCompileLeaveThePageUnloaded)
{
    // Built without a window, and the web view made below is never shown.
    StageController stage(sampleStageDirectory(), {.ignoresWindowOcclusion = true}, e2eEngine());
    // Rules that do not compile, so the page is never loaded.
    stage.offlineRules = "[{\"trigger\": {}}]";
    std::vector<std::pair<StageController::Failure, std::string>> failures;
    stage.onFailure = [&](StageController::Failure failure, const std::string& description) { failures.emplace_back(failure, description); };
    auto view = stage.makeWebView();
    ASSERT_TRUE(runUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures.front().first, StageController::Failure::offlineRules);
    EXPECT_FALSE(failures.front().second.empty());
    // lastError carries the same description with the "offline rules: " prefix.
    EXPECT_EQ(stage.lastError(), "offline rules: " + failures.front().second);
    EXPECT_FALSE(stage.rulesInstalled());
    runFor(Duration(0.3));
    // After a pause the view still has no URI, so nothing was loaded.
    EXPECT_EQ(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view->nativeView().handle)), nullptr);
    stage.tearDown();
}

// A stage that cannot load its page reloads it a few times and then says so, so that its owner
// can rebuild it instead of waiting for a page that never comes.
TEST_F(StageE2ETest, AStageWithoutItsPageReportsACrash)
{
    TemporaryFolder emptyStage;
    // The folder has the catalog but no index.html, so the page cannot load.
    std::filesystem::copy_file(sampleStageDirectory() / "catalog.json", emptyStage.path() / "catalog.json");
    LogMark mark;
    StageController stage(emptyStage.path(), {.ignoresWindowOcclusion = true}, e2eEngine());
    std::vector<std::pair<StageController::Failure, std::string>> failures;
    stage.onFailure = [&](StageController::Failure failure, const std::string& description) { failures.emplace_back(failure, description); };
    auto view = stage.makeWebView();
    // Reloads are repeated until the stage gives up; 20 seconds leaves room for every attempt.
    ASSERT_TRUE(runUntil([&] { return !failures.empty(); }, Duration(20)));
    EXPECT_EQ(failures.front(), std::make_pair(StageController::Failure::crashedRepeatedly, std::string("stage crashed repeatedly")));
    EXPECT_EQ(stage.lastError(), "stage crashed repeatedly");
    EXPECT_FALSE(stage.isReady());
    EXPECT_TRUE(mark.contains("stage crashed repeatedly, not reloading"));
    stage.tearDown();
}

// The test run of an imported item uses a stage that is never shown.
TEST_F(StageE2ETest, HiddenStageGetsReadyAndAnswersAProbe)
{
    StageController hidden(sampleStageDirectory(), {.ignoresWindowOcclusion = true}, e2eEngine());
    std::vector<StageEvent> events;
    hidden.onEvent = [&](const StageEvent& event) { events.push_back(event); };
    // Nothing shows this view; the stage must still get ready.
    hidden.makeWebView();
    ASSERT_TRUE(runUntil([&] { return hidden.isReady(); }));
    hidden.send(StageCommand::probe("void main() { gl_FragColor = vec4(1.0); }", JSONValue(JSONValue::Object {})));
    const StageEvent::Probe* answer = nullptr;
    ASSERT_TRUE(runUntil([&] {
        // Keeps the first probe answer found on any turn.
        for (const StageEvent& event : events)
            answer = answer ? answer : event.as<StageEvent::Probe>();
        return answer != nullptr;
    }));
    EXPECT_TRUE(answer->ok);
    hidden.tearDown();
}

TEST_F(StageE2ETest, PageAnswersProbesLockPicturesGlassAndTransport)
{
    ASSERT_NO_FATAL_FAILURE(openStage());
    ASSERT_TRUE(playAndWaitForPalette(StageCommand::play("ripple-grid", "mint")));

    size_t from = events_.size();
    stage_->send(StageCommand::probe("uniform float u_time; void main() { gl_FragColor = vec4(fract(u_time)); }", JSONValue(JSONValue::Object {})));
    auto* passed = waitForEvent<StageEvent::Probe>({}, from);
    ASSERT_NE(passed, nullptr);
    EXPECT_TRUE(passed->ok);
    // A shader that passes also reports reference as true.
    EXPECT_EQ(passed->reference, true);
    from = events_.size();
    stage_->send(StageCommand::probe("void main() { broken }", JSONValue(JSONValue::Object {})));
    auto* failed = waitForEvent<StageEvent::Probe>({}, from);
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->ok);
    // A shader that does not compile fails with the compile reason.
    EXPECT_EQ(failed->reason, StageFailure::compile);

    stage_->send(StageCommand::prepareLockPicture());
    auto* picture = waitForEvent<StageEvent::LockPicture>();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(std::string(picture->png.begin() + 1, picture->png.begin() + 4), "PNG");

    ClockGlass glass("M0.00 0.00 L120.00 0.00 L120.00 60.00 L0.00 60.00 Z", 120, 60, 40, 30, 12, 1.5, 0.25, {1, 1, 1, 0}, 1, 0, 12);
    stage_->send(StageCommand::clockArea(Rect {30, 20, 140, 80}));
    stage_->send(StageCommand::glass(glass, 0));
    EXPECT_NE(waitForEvent<StageEvent::GlassReady>(), nullptr);
    // A press over the glass is sent before the hold.
    stage_->send(StageCommand::pointerDown(0.25, 0.75));

    // A hold stops the shader: soon two whole seconds in a row pass without a frame.
    from = events_.size();
    stage_->send(StageCommand::hold());
    EXPECT_TRUE(runUntil([&] {
        // Counts stats with fps 0 in a row; any frame resets the count, so two means two whole
        // seconds without a frame.
        int stillSeconds = 0;
        for (size_t index = from; index < events_.size(); ++index) {
            if (const auto* stats = events_[index].as<StageEvent::Stats>())
                stillSeconds = stats->fps == 0 ? stillSeconds + 1 : 0;
        }
        return stillSeconds >= 2;
    }));
    stage_->send(StageCommand::wake());
    from = events_.size();
    // After wake, a frame count above zero shows the shader runs again.
    EXPECT_NE(waitForEvent<StageEvent::Stats>([](const StageEvent::Stats& stats) { return stats.fps > 0; }, from), nullptr);
}

}  // namespace
}  // namespace murel::testing
