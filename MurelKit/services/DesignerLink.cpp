#include "services/DesignerLink.h"

#include "murel/BuildConfig.h"

namespace murel::DesignerLink {

const std::string& base()
{
    static const std::string page = std::string("https://") + build::designerHost + "/designer";
    return page;
}

namespace {

// value as one query item's value: everything but the unreserved characters is escaped, so
// "&", "=", "#", "?" or "+" in it can neither add items nor start a fragment.
std::string queryValueEncoded(std::string_view value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char character : value) {
        auto byte = static_cast<unsigned char>(character);
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
            || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            encoded += character;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace

std::string url() { return urlFromBase(base()); }

std::string urlFromBase(std::string_view base, std::string_view client)
{
    std::string_view kept = base.substr(0, base.find_first_of("?#"));
    std::string fragment;
    if (size_t hash = base.find('#'); hash != std::string_view::npos)
        fragment = std::string(base.substr(hash));
    return std::string(kept) + "?mac=" + queryValueEncoded(client) + fragment;
}

bool cameRecently(std::optional<Date> handedOver, Date now)
{
    if (!handedOver)
        return false;
    double elapsed = now.secondsSinceReferenceDate - handedOver->secondsSinceReferenceDate;
    return elapsed >= 0 && elapsed <= returnWindow;
}

}  // namespace murel::DesignerLink
