#include "linux/stage/WebKitSchemeTask.h"

#include <webkit2/webkit2.h>

#include <strings.h>

namespace murel::Linux {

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
    if (std::exchange(answered_, true))
        return;
    auto length = static_cast<gint64>(body.size());
    // The bytes move into GLib's ownership; the stream reads them from there.
    auto* owned = new Bytes(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer data) { delete static_cast<Bytes*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.statusCode), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request_.get(), response);
    g_object_unref(response);
}

void WebKitSchemeTask::fail(URLError error)
{
    if (std::exchange(answered_, true))
        return;
    GError* failure = error == URLError::badURL
        ? g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "bad URL")
        : g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, "file does not exist");
    webkit_uri_scheme_request_finish_error(request_.get(), failure);
    g_error_free(failure);
}

}  // namespace murel::Linux
