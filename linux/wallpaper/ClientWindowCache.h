#pragma once

#include "linux/base/GLibOwnership.h"
#include "linux/wallpaper/RootPropertySelection.h"
#include "support/Geometry.h"

#include <bitset>
#include <map>
#include <optional>
#include <set>
#include <vector>

typedef struct _GdkDisplay GdkDisplay;
// As Xlib names it, so that this header need not bring in Xlib's macros.
typedef union _XEvent XEvent;

namespace murel::Linux {

// What X says of one of the window manager's client windows. Window and atom ids are the XIDs
// Xlib calls Window and Atom.
struct ClientWindow {
    unsigned long window = 0;
    // The atoms of _NET_WM_STATE and _NET_WM_WINDOW_TYPE, the cardinals of _NET_FRAME_EXTENTS and
    // _NET_WM_WINDOW_OPACITY; empty when the window has none (or had gone when it was read).
    std::vector<unsigned long> states;
    std::vector<unsigned long> types;
    std::vector<unsigned long> frameExtents;
    std::vector<unsigned long> opacity;
    // The root position of its origin and its size, in device pixels; absent while it is not
    // viewable.
    std::optional<Rect> geometry;
};

// The window manager's client windows (_NET_CLIENT_LIST_STACKING) as X events leave them. Each
// client is read once when it appears; after that only the parts its events say changed are
// read again, when the list is next asked for. While nothing changes, asking costs no X request,
// however many windows there are. Events come through GDK's event filter, so they are seen only
// as the main loop runs. Main thread; one GDK display, which must outlive it or be closed first.
class ClientWindowCache {
public:
    explicit ClientWindowCache(GdkDisplay* display);
    ~ClientWindowCache();
    ClientWindowCache(const ClientWindowCache&) = delete;
    ClientWindowCache& operator=(const ClientWindowCache&) = delete;

    GdkDisplay* display() const { return display_.get(); }
    // Bottom to top; absent while no window manager has published the list. Valid until the next
    // call.
    std::optional<std::vector<const ClientWindow*>> clients();

private:
    struct Filter;
    static constexpr size_t watchedPropertyCount = 4;
    struct Client {
        ClientWindow facts;
        // Its parents below the root, nearest first (the window manager's frame).
        std::vector<unsigned long> ancestors;
        bool ancestorsStale = true;
        bool geometryStale = true;
        // By their place among the watched properties.
        std::bitset<watchedPropertyCount> staleProperties;
    };

    void handle(const XEvent& event);
    void propertyChanged(unsigned long window, unsigned long atom);
    void geometryChanged(unsigned long window, bool ancestry);
    void destroyed(unsigned long window);

    bool knowsStacking();
    void readStacking();
    void refresh(Client& client);
    void readAncestors(Client& client);
    void releaseAncestors(Client& client);
    void readGeometry(Client& client);
    void select(unsigned long window);
    bool ownedByGdk(unsigned long window) const;

    GObjectRef<GdkDisplay> display_;
    RootPropertySelection rootProperties_;
    unsigned long root_ = 0;
    // None while the server has no such atom, as before any window manager published the list;
    // asked again only after some property of the root changed.
    unsigned long stackingAtom_ = 0;
    bool stackingAtomMayExist_ = true;
    bool stackingStale_ = true;
    std::vector<unsigned long> stacking_;
    std::map<unsigned long, Client> clients_;
    // Each parent of a client below the root, with the clients under it.
    std::map<unsigned long, std::set<unsigned long>> ancestors_;
    std::vector<unsigned long> propertyAtoms_;
};

}  // namespace murel::Linux
