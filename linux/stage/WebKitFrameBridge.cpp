#include "linux/stage/WebKitFrameBridge.h"

#include "support/Uuid.h"

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

namespace murel::Linux {

namespace {

std::optional<JSONValue> jsonOf(JSCValue* value)
{
    char* text = jsc_value_to_json(value, 0);
    if (!text)
        return std::nullopt;
    std::optional<JSONValue> json = JSONValue::parse(text);
    g_free(text);
    return json;
}

bool hasSecret(JSCValue* posted, const std::string& secret)
{
    if (!jsc_value_is_object(posted) || !jsc_value_object_has_property(posted, WebKitFrameBridge::secretKey))
        return false;
    JSCValue* tag = jsc_value_object_get_property(posted, WebKitFrameBridge::secretKey);
    bool matches = false;
    if (jsc_value_is_string(tag)) {
        char* text = jsc_value_to_string(tag);
        matches = text && secret == text;
        g_free(text);
    }
    g_object_unref(tag);
    return matches;
}

}  // namespace

WebKitFrameBridge::WebKitFrameBridge() : secret_(Uuid::v4() + Uuid::v4()) {}

std::string WebKitFrameBridge::userScript() const
{
    // Builtins are still the engine's own at document start, so the wrapper cannot be
    // misled by what the page does later.
    // The wrapper sits on the prototype: a handler object's script wrapper may be collected and
    // made anew, the prototype of the top frame stays.
    return "(() => {\n"
           "    'use strict';\n"
           "    if (typeof UserMessageHandler !== 'function')\n"
           "        return;\n"
           "    const secret = " + nlohmann::json(secret_).dump() + ";\n"
           "    const post = UserMessageHandler.prototype.postMessage;\n"
           "    const call = Function.prototype.call.bind(post);\n"
           "    Object.defineProperty(UserMessageHandler.prototype, 'postMessage', {\n"
           "        value: function postMessage(body) { return call(this, {" + std::string(secretKey) + ": secret, body: body}); },\n"
           "    });\n"
           "})();\n";
}

WebKitFrameBridge::Message WebKitFrameBridge::unwrap(JSCValue* posted) const
{
    if (!hasSecret(posted, secret_))
        return {jsonOf(posted).value_or(JSONValue()), false};
    JSCValue* body = jsc_value_object_get_property(posted, "body");
    Message message {jsonOf(body).value_or(JSONValue()), true};
    g_object_unref(body);
    return message;
}

}  // namespace murel::Linux
