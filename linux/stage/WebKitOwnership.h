/*
 * Teaches GLibOwned how to release four WebKitGTK value types that are reference counted but are
 * not GObjects; the bodies live in the source file, which includes the WebKitGTK header.
 */
#pragma once

#include "linux/base/GLibOwnership.h"

// Opaque declarations, so includers need no WebKitGTK header.
typedef struct _WebKitFeatureList WebKitFeatureList;
typedef struct _WebKitSecurityOrigin WebKitSecurityOrigin;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _WebKitUserScript WebKitUserScript;

// How GLibOwned gives back WebKitGTK's reference-counted values that are no GObjects.
namespace murel::Linux {

template<>
struct GLibFree<::WebKitFeatureList> {
    void operator()(::WebKitFeatureList* features) const;
};
template<>
struct GLibFree<::WebKitSecurityOrigin> {
    void operator()(::WebKitSecurityOrigin* origin) const;
};
template<>
struct GLibFree<::WebKitUserContentFilter> {
    void operator()(::WebKitUserContentFilter* filter) const;
};
template<>
struct GLibFree<::WebKitUserScript> {
    void operator()(::WebKitUserScript* script) const;
};

}  // namespace murel::Linux
