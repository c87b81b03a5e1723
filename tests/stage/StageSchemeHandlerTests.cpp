/*
 * Tests the stage scheme handler: first its static helpers mimeType, resolve, headers and serves,
 * each through a table with SCOPED_TRACE, then the full serving path. The fixture writes a small
 * tree into a temporary folder and puts secret.html one level above stage. Its serve() runs a
 * fresh handler per request against a FakeURLSchemeTask. The serving table then expects either a
 * 200 response with body, type, length and policy, or an error and no response at all.
 */
#include "stage/StageSchemeHandler.h"

#include "fakes/FakeWebView.h"
#include "fakes/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

// Extensions match regardless of case, as "HTML" and "JPEG" show. Only the listed extensions have
// a type: "htm", "txt" and the empty extension give nullopt, and the Headers test shows that such
// a file is then not served.
TEST(StageSchemeHandler, MimeTypes)
{
    struct Case {
        const char* extension;
        std::optional<std::string_view> type;
    };
    const Case cases[] = {
        {"html", "text/html; charset=utf-8"},
        {"HTML", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"css", "text/css; charset=utf-8"},
        {"jpg", "image/jpeg"},
        {"JPEG", "image/jpeg"},
        {"png", "image/png"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"htm", std::nullopt},
        {"txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.extension);
        EXPECT_EQ(StageSchemeHandler::mimeType(testCase.extension), testCase.type);
    }
}

// Only "" and "/" exactly map to index.html; "//" does not. Repeated slashes collapse and ".." may
// climb while it stays inside the root. A trailing slash is dropped rather than adding index.html.
// A result outside the root gives nullopt, and so does a sibling sharing its prefix
// ("stage-other") or the root itself ("/.", "/../stage").
TEST(StageSchemeHandler, ResolveStaysInsideTheRoot)
{
    struct Case {
        const char* path;
        std::optional<std::string> resolved;
    };
    const Case cases[] = {
        {"", "/srv/stage/index.html"},
        {"/", "/srv/stage/index.html"},
        {"/lib/app.js", "/srv/stage/lib/app.js"},
        {"///lib//app.js", "/srv/stage/lib/app.js"},
        {"/lib/../app.js", "/srv/stage/app.js"},
        {"/lib/./app.js", "/srv/stage/lib/app.js"},
        {"/lib/", "/srv/stage/lib"},
        {"/../x", std::nullopt},
        {"/lib/../../x", std::nullopt},
        {"/../stage-other/x", std::nullopt},
        {"/../stage", std::nullopt},
        {"/.", std::nullopt},
        {"//", std::nullopt},
        {"/..", std::nullopt},
    };
    // All three spellings name the same folder once dot segments and the trailing slash are
    // folded, so every row must give the same answer for each.
    for (const char* root : {"/srv/stage", "/srv/stage/", "/srv/./stage/lib/.."}) {
        for (const Case& testCase : cases) {
            SCOPED_TRACE(std::string(root) + " + " + testCase.path);
            auto resolved = StageSchemeHandler::resolve(testCase.path, root);
            // The path is turned into a string so that both a hit and nullopt compare against the
            // table's optional<string>.
            EXPECT_EQ(resolved ? std::optional(resolved->string()) : std::nullopt, testCase.resolved);
        }
    }
}

// "Index.HTML" shows that the type follows the extension whatever its case. Content-Length is the
// decimal form of the size passed in. nosniff and no-store appear on the page, and the policy
// header appears on HTML but not on the PNG below.
TEST(StageSchemeHandler, Headers)
{
    auto html = StageSchemeHandler::headers("/srv/stage/Index.HTML", 1234);
    ASSERT_TRUE(html);
    EXPECT_EQ(*html, (HTTPHeaders {
                         {"Content-Type", "text/html; charset=utf-8"},
                         {"Content-Length", "1234"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-store"},
                         {"Content-Security-Policy", std::string(StageSchemeHandler::contentSecurityPolicy)},
                     }));
    // A size of zero still yields "0" rather than leaving the header out.
    auto png = StageSchemeHandler::headers("/srv/stage/empty.png", 0);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->at("Content-Length"), "0");
    EXPECT_FALSE(png->contains("Content-Security-Policy"));
    EXPECT_FALSE(StageSchemeHandler::headers("/srv/stage/notes.txt", 3));
    // A file with an unlisted extension or none gets no headers, so it cannot be served.
    EXPECT_FALSE(StageSchemeHandler::headers("/srv/stage/index", 3));
}

// The scheme and host are compared without regard to case, the path may be empty, and any port is
// refused. "murel-stage:/" has no authority, so it fails like a foreign scheme, a bare path or
// empty text.
TEST(StageSchemeHandler, Serves)
{
    struct Case {
        const char* url;
        bool served;
    };
    const Case cases[] = {
        {"murel-stage://stage/index.html", true},
        {"MUREL-STAGE://Stage/index.html", true},
        {"murel-stage://stage", true},
        {"murel-stage://stage:8080/index.html", false},
        {"murel-stage://other/index.html", false},
        {"murel-stage:/index.html", false},
        {"https://stage/index.html", false},
        {"/index.html", false},
        {"", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        EXPECT_EQ(StageSchemeHandler::serves(std::string_view(testCase.url)), testCase.served);
    }
}

// secret.html sits outside stage so that traversal cases have a real file to reach; if one were
// served, its body would show it.
class StageSchemeHandlerServing : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.write("stage/index.html", "<html>page</html>");
        folder.write("stage/PAGE.HTML", "<html>upper</html>");
        folder.write("stage/lib/app.mjs", "export {};");
        folder.write("stage/notes.txt", "notes");
        folder.write("stage/empty.png", "");
        folder.write("secret.html", "<html>outside</html>");
    }

    // The root is given with a trailing slash and a new handler is built per call. The URL is
    // optional so that a task with no URL can be tested. answers == 1 requires start() to answer
    // exactly once, success or failure, before it returns.
    std::shared_ptr<testing::FakeURLSchemeTask> serve(std::optional<std::string> url)
    {
        StageSchemeHandler handler(folder.path() / "stage/");
        auto task = std::make_shared<testing::FakeURLSchemeTask>(std::move(url));
        handler.start(task);
        EXPECT_EQ(task->answers, 1);
        return task;
    }

    testing::TemporaryFolder folder;
};

// A URL that is missing or has the wrong scheme, host or port fails with badURL. A URL the handler
// accepts still fails with fileDoesNotExist if its path cannot be served. Paths are
// percent-decoded before they are resolved, so "%2e%2e" and "..%2F" are refused like "..". Query
// and fragment are ignored, and "%00.png" fails despite its listed extension.
TEST_F(StageSchemeHandlerServing, AnswersEachRequestOnce)
{
    struct Case {
        const char* name;
        std::optional<std::string> url;
        std::optional<std::string> body;  // absent: the request fails
        std::optional<URLError> error;
        std::optional<std::string> contentType;
        bool policy;
    };
    const char* html = "text/html; charset=utf-8";
    const Case cases[] = {
        {"root path", "murel-stage://stage/", "<html>page</html>", {}, html, true},
        {"empty path", "murel-stage://stage", "<html>page</html>", {}, html, true},
        {"page", "murel-stage://stage/index.html?x=1#top", "<html>page</html>", {}, html, true},
        {"capital scheme and host", "MUREL-STAGE://STAGE/index.html", "<html>page</html>", {}, html, true},
        {"capital extension", "murel-stage://stage/PAGE.HTML", "<html>upper</html>", {}, html, true},
        {"module in a sub-folder", "murel-stage://stage/lib/app.mjs", "export {};", {}, "text/javascript; charset=utf-8", false},
        {"empty picture", "murel-stage://stage/empty.png", "", {}, "image/png", false},
        {"percent-encoded name", "murel-stage://stage/lib/%61pp.mjs", "export {};", {}, "text/javascript; charset=utf-8", false},
        {"no URL", std::nullopt, {}, URLError::badURL, {}, false},
        {"port", "murel-stage://stage:80/index.html", {}, URLError::badURL, {}, false},
        {"other host", "murel-stage://evil/index.html", {}, URLError::badURL, {}, false},
        {"other scheme", "file:///etc/passwd", {}, URLError::badURL, {}, false},
        {"dot-dot", "murel-stage://stage/../secret.html", {}, URLError::fileDoesNotExist, {}, false},
        {"encoded dot-dot", "murel-stage://stage/%2e%2e/secret.html", {}, URLError::fileDoesNotExist, {}, false},
        {"encoded slash", "murel-stage://stage/..%2Fsecret.html", {}, URLError::fileDoesNotExist, {}, false},
        {"NUL", "murel-stage://stage/index.html%00.png", {}, URLError::fileDoesNotExist, {}, false},
        {"malformed escape", "murel-stage://stage/index%zz.html", {}, URLError::fileDoesNotExist, {}, false},
        {"unknown type", "murel-stage://stage/notes.txt", {}, URLError::fileDoesNotExist, {}, false},
        {"folder", "murel-stage://stage/lib", {}, URLError::fileDoesNotExist, {}, false},
        {"missing file", "murel-stage://stage/missing.html", {}, URLError::fileDoesNotExist, {}, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto task = serve(testCase.url);
        EXPECT_EQ(task->error, testCase.error);
        // A failing case must leave no response, so the body and header checks are skipped.
        if (!testCase.body) {
            EXPECT_FALSE(task->response);
            continue;
        }
        ASSERT_TRUE(task->response);
        EXPECT_EQ(task->response->statusCode, 200);
        EXPECT_EQ(task->response->httpVersion, "HTTP/1.1");
        EXPECT_EQ(textOf(task->body), *testCase.body);
        EXPECT_EQ(task->response->headers.at("Content-Type"), *testCase.contentType);
        // The length header must equal the bytes actually delivered, including 0 for the empty
        // picture.
        EXPECT_EQ(task->response->headers.at("Content-Length"), std::to_string(testCase.body->size()));
        EXPECT_EQ(task->response->headers.contains("Content-Security-Policy"), testCase.policy);
    }
}

// root() reports the folded root without the trailing slash: "stage/./lib/../" becomes "stage".
TEST_F(StageSchemeHandlerServing, RootIsStandardizedWithoutTrailingSlash)
{
    StageSchemeHandler handler(folder.path() / "stage/./lib/../");
    EXPECT_EQ(handler.root(), folder.path() / "stage");
}

}  // namespace
}  // namespace murel
