#include "linux/stage/WebKitFrameBridge.h"

#include "linux/base/GLibOwnership.h"

#include "support/Uuid.h"

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

namespace murel::Linux {

namespace {

std::optional<JSONValue> jsonOf(JSCValue* value)
{
    std::optional<std::string> text = takeString(jsc_value_to_json(value, 0));
    if (!text)
        return std::nullopt;
    return JSONValue::parse(*text);
}

bool hasSecret(JSCValue* posted, const std::string& secret)
{
    if (!jsc_value_is_object(posted) || !jsc_value_object_has_property(posted, WebKitFrameBridge::secretKey))
        return false;
    auto tag = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(posted, WebKitFrameBridge::secretKey));
    return jsc_value_is_string(tag.get()) && takeString(jsc_value_to_string(tag.get())) == secret;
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
    auto body = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(posted, "body"));
    return {jsonOf(body.get()).value_or(JSONValue()), true};
}

}  // namespace murel::Linux
