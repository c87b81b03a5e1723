/*
 * Answers one custom-scheme request, either with a response built from headers and an in-memory
 * body or with a network error. The request is held by a reference of its own, and only the first
 * answer reaches WebKitGTK.
 */
#include "linux/stage/WebKitSchemeTask.h"

#include <webkit2/webkit2.h>

#include <strings.h>

namespace murel::Linux {

// The request arrives without ownership, so a reference of its own keeps it alive until a later
// answer.
WebKitSchemeTask::WebKitSchemeTask(::WebKitURISchemeRequest* request) : request_(GObjectRef<::WebKitURISchemeRequest>::retain(request)) {}

std::optional<std::string> WebKitSchemeTask::requestURL() const
{
    const char* uri = webkit_uri_scheme_request_get_uri(request_.get());
    if (!uri || !*uri)
        return std::nullopt;
    return std::string(uri);
}

void WebKitSchemeTask::respond(const HTTPResponse& answer, Bytes body)
{
    // A second respond or fail after the first answer is ignored.
    if (std::exchange(answered_, true))
        return;
    auto length = static_cast<gint64>(body.size());
    // The bytes move into GLib's ownership; the stream reads them from there.
    auto owned = std::make_unique<Bytes>(std::move(body));
    // Data and size are read before owned is moved into the call, whose argument order is
    // unspecified.
    const std::uint8_t* data = owned->data();
    const std::size_t size = owned->size();
    GLibOwned<GBytes> bytes(g_bytes_new_with_free_func(data, size, CallbackData<Bytes>::destroy, CallbackData<Bytes>::handOver(std::move(owned))));
    auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

    auto response = GObjectRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.statusCode), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // Header names match case-insensitively; Content-Type also sets the response's content
        // type.
        if (strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request_.get(), response.get());
}

void WebKitSchemeTask::fail(URLError error)
{
    if (std::exchange(answered_, true))
        return;
    // badURL maps to a generic network failure; every other error reads as a missing file.
    GLibOwned<GError> failure(error == URLError::badURL
            ? g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "bad URL")
            : g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, "file does not exist"));
    webkit_uri_scheme_request_finish_error(request_.get(), failure.get());
}

}  // namespace murel::Linux
