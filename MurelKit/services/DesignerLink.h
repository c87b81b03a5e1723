#pragma once

#include "support/Date.h"

#include "murel/BuildConfig.h"

#include <optional>
#include <string>

// The designer page of the product's web site, and whether the user came back from it lately.
namespace murel::DesignerLink {

// The value of the page's "mac" query item for this build.
inline constexpr const char* clientValue = build::designerClient;
inline constexpr double returnWindow = 3600;

// "https://<designer host>/designer", without a query.
const std::string& base();
// base with its query replaced by the single item "mac".
std::string url();
// url built from any base and client value: whatever query base holds is replaced; a fragment
// stays.
std::string urlFromBase(std::string_view base, std::string_view client = clientValue);

// True when the hand-over lies between 0 and returnWindow seconds before now, both ends included.
bool cameRecently(std::optional<Date> handedOver, Date now);

}  // namespace murel::DesignerLink
