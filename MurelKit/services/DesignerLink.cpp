/*
 * Builds the designer page address with its single "mac" query item, and decides whether a
 * hand-over time falls within the return window.
 */
#include "services/DesignerLink.h"

#include "murel/BuildConfig.h"
#include "support/URL.h"

namespace murel::DesignerLink {

const std::string& base()
{
    // The address is built once, on the first call, and then shared.
    static const std::string page = std::string("https://") + build::designerHost + "/designer";
    return page;
}

std::string url() { return urlFromBase(base()); }

std::string urlFromBase(std::string_view base, std::string_view client)
{
    std::string_view kept = base.substr(0, base.find_first_of("?#"));
    std::string fragment;
    if (size_t hash = base.find('#'); hash != std::string_view::npos)
        fragment = std::string(base.substr(hash));
    return std::string(kept) + "?mac=" + percentEncoded(client) + fragment;
}

bool cameRecently(std::optional<Date> handedOver, Date now)
{
    if (!handedOver)
        return false;
    // A hand-over later than now gives a negative elapsed time and therefore false.
    double elapsed = now.secondsSinceReferenceDate - handedOver->secondsSinceReferenceDate;
    return elapsed >= 0 && elapsed <= returnWindow;
}

}  // namespace murel::DesignerLink
