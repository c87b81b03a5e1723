/*
 * Gives each WebKitGTK reference-counted value type its own unref call, so GLibOwned releases one
 * reference when it drops the pointer.
 */
#include "linux/stage/WebKitOwnership.h"

#include <webkit2/webkit2.h>

namespace murel::Linux {

void GLibFree<::WebKitFeatureList>::operator()(::WebKitFeatureList* features) const { webkit_feature_list_unref(features); }

void GLibFree<::WebKitSecurityOrigin>::operator()(::WebKitSecurityOrigin* origin) const { webkit_security_origin_unref(origin); }

void GLibFree<::WebKitUserContentFilter>::operator()(::WebKitUserContentFilter* filter) const { webkit_user_content_filter_unref(filter); }

void GLibFree<::WebKitUserScript>::operator()(::WebKitUserScript* script) const { webkit_user_script_unref(script); }

}  // namespace murel::Linux
