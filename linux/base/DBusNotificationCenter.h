#pragma once

#include "platform/DistributedNotificationCenter.h"

#include <memory>
#include <string>

namespace murel::Linux {

// The distributed notification centre on the D-Bus session bus: a post is the broadcast signal
// "Posted" of interface app.murel.Notifications at /app/murel/Notifications, carrying the
// notification name as its one string argument. Without a bus it logs once and reaches the
// observers of this centre only.
class DBusNotificationCenter final : public DistributedNotificationCenter {
public:
    static constexpr const char* objectPath = "/app/murel/Notifications";
    static constexpr const char* interfaceName = "app.murel.Notifications";
    static constexpr const char* signalName = "Posted";

    // Connects to the session bus of the environment.
    DBusNotificationCenter();
    // Connects to the bus at a D-Bus address ("unix:path=...").
    explicit DBusNotificationCenter(const std::string& busAddress);
    ~DBusNotificationCenter() override;

    void post(const std::string& name) override;
    Subscription observe(const std::string& name, std::function<void()> callback) override;

    bool isConnected() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace murel::Linux
