/*
 * Subscribes on the session bus to the screen saver's ActiveChanged signal and turns its boolean
 * into a start or stop notice on the relay; the subscription lasts as long as this object.
 */
#include "linux/machine/ScreenSaverService.h"

namespace murel::Linux {

namespace {
constexpr const char* screenSaverName = "org.freedesktop.ScreenSaver";
}

ScreenSaverService::ScreenSaverService() : connection_(connectToBus(G_BUS_TYPE_SESSION))
{
    subscription_ = subscribeSignal(connection_.get(), screenSaverName, screenSaverName, "ActiveChanged", nullptr, relay_,
        [](SystemEventRelay& relay, const gchar*, GVariant* parameters) {
            // A signal whose arguments are not exactly one boolean is dropped.
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
                return;
            gboolean active = FALSE;
            g_variant_get(parameters, "(b)", &active);
            relay.raise(active ? SystemEvent::screensaverDidStart : SystemEvent::screensaverDidStop);
        });
}

ScreenSaverService::~ScreenSaverService()
{
    // A zero id means no subscription was made, and it is not handed to GLib.
    if (subscription_)
        g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
}

Subscription ScreenSaverService::observe(SystemEvent event, std::function<void()> callback) { return relay_->observe(event, std::move(callback)); }

}  // namespace murel::Linux
