#include "services/FeedbackClient.h"

#include "fakes/ChildProcess.h"
#include "fakes/FileContents.h"
#include "fakes/TemporaryFolder.h"
#include "fakes/WaitUntil.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace murel {
namespace {

using testing::ChildProcess;
using testing::readFile;
using testing::TemporaryFolder;
using Failure = FeedbackClient::Failure;

std::filesystem::path fixture(const char* name) { return std::filesystem::path(MUREL_SOURCE_DIRECTORY) / "tests/services/fixtures" / name; }

// Turns send's outcome into a value: nullopt when it returns, or the Failure carried by
// FeedbackClient::Error when it throws. Any other exception escapes and fails the test.
std::optional<Failure> failureOf(const FeedbackClient& client, const FeedbackReport& report)
{
    try {
        client.send(report);
        return std::nullopt;
    } catch (const FeedbackClient::Error& error) {
        return error.failure;
    }
}

// A certificate for 127.0.0.1 made by the test, and a feedback service that presents it.
class FeedbackServer {
public:
    FeedbackServer()
    {
        std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1"
                              " -addext subjectAltName=IP:127.0.0.1 -keyout "
            + (folder.path() / "key.pem").string() + " -out " + certificate().string() + " 2>/dev/null";
        // If openssl fails, made stays false and ready stays false, so every test stops in SetUp
        // with a message instead of waiting on a server with no certificate.
        made = std::system(command.c_str()) == 0;
        // The fixture is given the certificate, the key and the folder where it writes its port
        // and what it receives.
        server = std::make_unique<ChildProcess>(std::vector<std::string> {"/usr/bin/python3", fixture("feedback_server.py").string(),
                                                    certificate().string(), (folder.path() / "key.pem").string(), folder.path().string()},
            ChildProcess::Options {.stopSignal = SIGKILL});
        // The port file doubles as the readiness signal. Polling checks for it every 20
        // milliseconds for up to Duration(15).
        ready = made && server->started()
            && testing::waitUntil([&] { return std::filesystem::exists(folder.path() / "port"); }, Duration(15),
                testing::sleeping(std::chrono::milliseconds(20)));
    }

    std::filesystem::path certificate() const { return folder.path() / "cert.pem"; }
    // The port is read back from the file on each call, so url is only meaningful once the server
    // is ready.
    std::string url(std::string_view path) const { return "https://127.0.0.1:" + readFile(folder.path() / "port") + std::string(path); }
    std::string received() const { return readFile(folder.path() / "received"); }
    bool receivedAnything() const { return std::filesystem::exists(folder.path() / "received"); }
    std::string contentType() const { return readFile(folder.path() / "content-type"); }
    // Removing the received file lets receivedAnything tell whether the current test's client
    // reached the server at all.
    void forget() const { std::filesystem::remove(folder.path() / "received"); }

    TemporaryFolder folder;
    bool made = false;
    bool ready = false;
    std::unique_ptr<ChildProcess> server;
};

class FeedbackClientTests : public ::testing::Test {
protected:
    // Made once for the whole suite because starting it creates a certificate and a process. It is
    // deleted after the last test.
    static void SetUpTestSuite() { server = new FeedbackServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->ready) << "the test's HTTPS server did not start";
        server->forget();
    }

    FeedbackClient trustingClient(std::string_view path, Duration timeout = Duration(30)) const
    {
        // The test certificate is passed as the one to trust, so the self-signed server is
        // accepted; the timeout defaults to Duration(30).
        return FeedbackClient(server->url(path), {timeout, server->certificate()});
    }

    static FeedbackServer* server;
};
FeedbackServer* FeedbackClientTests::server = nullptr;

TEST_F(FeedbackClientTests, PostsTheReportByteForByte)
{
    FeedbackReport report(FeedbackReport::Kind::bug, "Der Bildschirm flackert \xE2\x80\x94 oft", "a@b.de", {{"App", "1.4 (212)"}},
        {FeedbackReport::Attachment("log.txt", bytesOf("line\n"))});

    EXPECT_EQ(failureOf(trustingClient("/reply/200/ok"), report), std::nullopt);

    // The body must equal report.json exactly, and the content type must be application/json with
    // nothing appended.
    EXPECT_EQ(server->received(), report.json());
    EXPECT_EQ(server->contentType(), "application/json");
}

TEST_F(FeedbackClientTests, MapsEveryReplyToOneOutcome)
{
    struct Case {
        const char* path;
        std::optional<Failure> expected;
    };
    // Only 200 and 201 with an ok body succeed. A 429 becomes dailyLimit or rateLimited depending
    // on the body, with an unreadable body counting as rateLimited. A 400 is rejected whatever the
    // body. Other statuses, and a 200 without an ok body, fail.
    const Case cases[] = {
        {"/reply/200/ok", std::nullopt},
        {"/reply/201/ok", std::nullopt},
        {"/reply/200/not-ok", Failure::failed},
        {"/reply/200/empty-object", Failure::failed},
        {"/reply/200/empty", Failure::failed},
        {"/reply/429/daily-limit", Failure::dailyLimit},
        {"/reply/429/other-error", Failure::rateLimited},
        {"/reply/429/empty-object", Failure::rateLimited},
        {"/reply/429/not-json", Failure::rateLimited},
        {"/reply/400/ok", Failure::rejected},
        {"/reply/400/not-json", Failure::rejected},
        {"/reply/404/ok", Failure::failed},
        {"/reply/500/ok", Failure::failed},
    };
    FeedbackReport report(FeedbackReport::Kind::idea, "idea");
    for (const Case& testCase : cases)
        EXPECT_EQ(failureOf(trustingClient(testCase.path), report), testCase.expected) << testCase.path;
}

TEST_F(FeedbackClientTests, DoesNotFollowARedirect)
{
    // A redirect reply counts as failed rather than being followed.
    EXPECT_EQ(failureOf(trustingClient("/redirect"), FeedbackReport(FeedbackReport::Kind::other, "x")), Failure::failed);
}

TEST_F(FeedbackClientTests, RefusesACertificateItDoesNotTrust)
{
    FeedbackClient systemTrust(server->url("/reply/200/ok"), {});

    // Without the test certificate the handshake fails, which is reported as offline, and no body
    // reaches the server.
    EXPECT_EQ(failureOf(systemTrust, FeedbackReport(FeedbackReport::Kind::other, "x")), Failure::offline);
    EXPECT_FALSE(server->receivedAnything());
}

TEST_F(FeedbackClientTests, AServerThatStallsTimesOut)
{
    // With a timeout of one against a stalling path, the client gives up and reports offline.
    EXPECT_EQ(failureOf(trustingClient("/stall", Duration(1)), FeedbackReport(FeedbackReport::Kind::other, "x")), Failure::offline);
}

TEST(FeedbackClientOffline, NoServiceIsOfflineAndPlainHTTPIsNeverUsed)
{
    FeedbackReport report(FeedbackReport::Kind::bug, "x");
    // Nothing listens on the discard port of loopback.
    EXPECT_EQ(failureOf(FeedbackClient("https://127.0.0.1:9/api/feedback", {}), report), Failure::offline);
    // A plain http URL to the same closed port comes back failed, not offline, so the scheme is
    // refused rather than dialled.
    EXPECT_EQ(failureOf(FeedbackClient("http://127.0.0.1:9/api/feedback", {}), report), Failure::failed);
}

TEST(FeedbackClientEndpoint, ProductionIsHTTPSWithTheFeedbackPath)
{
    std::string endpoint = FeedbackClient::productionEndpoint();
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/api/feedback"));
}

}  // namespace
}  // namespace murel
