/*
 * Keeps the window manager's stacked client windows and what X says of each, fed by the X events
 * that GDK's filter hands to handle(). Events only mark things stale or drop them:
 * propertyChanged, geometryChanged and destroyed set flags on clients, and clients() does the
 * reading, first the stacking list when the root said it changed, then each listed client's
 * parents, geometry and watched properties as its flags say. select() keeps each window's event
 * mask in step with whether it is a client, a parent of one, or neither, so it follows every
 * change to clients_ or ancestors_. Window reads run under an ErrorTrap, since a window can vanish
 * between an event and a request.
 */
#include "linux/wallpaper/ClientWindowCache.h"

#include "linux/wallpaper/X11Properties.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <iterator>

namespace murel::Linux {

namespace {

// Clients need property changes for the watched properties and structure events for moves,
// mapping, reparenting and destruction; a parent matters only for its structure, so it asks for no
// property events.
constexpr long clientMask = StructureNotifyMask | PropertyChangeMask;
constexpr long ancestorMask = StructureNotifyMask;

// One property of a client, the type it is read as, and the ClientWindow field it is read into
// through the member pointer.
struct WatchedProperty {
    const char* name;
    Atom type;
    std::vector<unsigned long> ClientWindow::*facts;
};

// The order here is the bit order of Client::staleProperties and the order of propertyAtoms_, so
// an atom's index there names its field here.
constexpr WatchedProperty watchedProperties[] = {
    {"_NET_WM_STATE", XA_ATOM, &ClientWindow::states},
    {"_NET_WM_WINDOW_TYPE", XA_ATOM, &ClientWindow::types},
    {"_NET_FRAME_EXTENTS", XA_CARDINAL, &ClientWindow::frameExtents},
    {"_NET_WM_WINDOW_OPACITY", XA_CARDINAL, &ClientWindow::opacity},
};

// Windows may go away at any moment: what is read of them then is empty or absent, and the
// events that follow say so.
class ErrorTrap {
public:
    // The trap is pushed on construction and popped on destruction with its errors ignored, so an
    // X error from any request in between is dropped rather than reported by GDK.
    explicit ErrorTrap(GdkDisplay* display) : display_(display) { gdk_x11_display_error_trap_push(display_); }
    ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(display_); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    GdkDisplay* display_;
};

}  // namespace

struct ClientWindowCache::Filter {
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<ClientWindowCache*>(data);
        auto* event = static_cast<XEvent*>(native);
        // The filter is added for all windows and sees events of every display GDK has open; only
        // this cache's display is handled, and CONTINUE leaves every event to GDK as usual.
        if (event->xany.display == GDK_DISPLAY_XDISPLAY(self->display()))
            self->handle(*event);
        return GDK_FILTER_CONTINUE;
    }
};

ClientWindowCache::ClientWindowCache(GdkDisplay* display) : display_(GObjectRef<GdkDisplay>::retain(display)), rootProperties_(display)
{
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    root_ = DefaultRootWindow(x);
    // Keeps the header's count, which sizes the stale bitset, equal to the number of table
    // entries.
    static_assert(std::size(watchedProperties) == watchedPropertyCount);
    for (const WatchedProperty& watched : watchedProperties)
        propertyAtoms_.push_back(gdk_x11_get_xatom_by_name_for_display(display, watched.name));
    // A null window puts the filter on all windows; the destructor must remove it before this
    // object goes, or events would reach freed memory.
    gdk_window_add_filter(nullptr, Filter::filter, this);
}

ClientWindowCache::~ClientWindowCache()
{
    // Removed first, so no event reaches the cache while it is taken apart.
    gdk_window_remove_filter(nullptr, Filter::filter, this);
    // A closed display's connection takes no more requests, so the masks are left as they are.
    if (gdk_display_is_closed(display()))
        return;
    ErrorTrap trap(display());
    Display* x = GDK_DISPLAY_XDISPLAY(display());
    // Clears the masks this connection set on foreign windows; GDK's own windows were never
    // changed and keep GDK's.
    for (const auto& [window, client] : clients_)
        if (!ownedByGdk(window))
            XSelectInput(x, window, NoEventMask);
    for (const auto& [window, under] : ancestors_)
        if (!ownedByGdk(window))
            XSelectInput(x, window, NoEventMask);
    // Sends the mask changes now instead of leaving them queued behind some later request.
    XFlush(x);
}

std::optional<std::vector<const ClientWindow*>> ClientWindowCache::clients()
{
    // Without the atom there is no list to read, so nothing is known of the clients.
    if (!knowsStacking())
        return std::nullopt;
    ErrorTrap trap(display());
    // The list is read on the first call and then only after a root PropertyNotify for it.
    if (stackingStale_)
        readStacking();
    std::vector<const ClientWindow*> result;
    // Windows keep the list's order; one destroyed since the list was read is already out of
    // clients_ and is skipped until the root announces a new list.
    for (unsigned long window : stacking_) {
        auto client = clients_.find(window);
        if (client == clients_.end())
            continue;
        refresh(client->second);
        // These point into map nodes, which a later readStacking or DestroyNotify may erase.
        result.push_back(&client->second.facts);
    }
    return result;
}

// The atom exists once a window manager has set the list; a property change on the root may be
// the first one.
bool ClientWindowCache::knowsStacking()
{
    // With only-if-exists set, XInternAtom gives None for a missing atom; the flag makes that
    // request once per root property change instead of once per call. Example: first call asks,
    // gets None, clears the flag; nothing is asked again until some root property changes.
    if (stackingAtom_ == None && stackingAtomMayExist_) {
        stackingAtom_ = XInternAtom(GDK_DISPLAY_XDISPLAY(display()), "_NET_CLIENT_LIST_STACKING", True);
        stackingAtomMayExist_ = false;
    }
    return stackingAtom_ != None;
}

void ClientWindowCache::readStacking()
{
    // Cleared before reading, so a change announced during the reading is read next time.
    stackingStale_ = false;
    stacking_ = longsOfProperty(GDK_DISPLAY_XDISPLAY(display()), root_, stackingAtom_, XA_WINDOW);
    std::set<unsigned long> listed(stacking_.begin(), stacking_.end());
    std::vector<unsigned long> gone;
    // Gathered first because erasing from clients_ while iterating it would invalidate the loop.
    for (const auto& [window, client] : clients_)
        if (!listed.contains(window))
            gone.push_back(window);
    // Its parents are released before it is erased, then its mask is recomputed from what it still
    // is, which is nothing unless it is also some client's parent.
    for (unsigned long window : gone) {
        releaseAncestors(clients_.at(window));
        clients_.erase(window);
        select(window);
    }
    for (unsigned long window : stacking_) {
        if (clients_.contains(window))
            continue;
        // A new client starts with ancestors and geometry stale by default and every property bit
        // set, so the next refresh reads all of it.
        Client& client = clients_[window];
        client.facts.window = window;
        client.staleProperties.set();
        // Before it is read, so that no change after the reading goes unseen.
        select(window);
    }
}

void ClientWindowCache::refresh(Client& client)
{
    Display* x = GDK_DISPLAY_XDISPLAY(display());
    Window window = client.facts.window;
    // Parents are read and watched before the geometry is read, so that a frame moved after the
    // reading still sends an event.
    if (client.ancestorsStale)
        readAncestors(client);
    if (client.geometryStale)
        readGeometry(client);
    // Only the flagged properties are read, each into its field through the member pointer.
    for (size_t index = 0; index < watchedPropertyCount; ++index)
        if (client.staleProperties.test(index))
            client.facts.*watchedProperties[index].facts = longsOfProperty(x, window, propertyAtoms_[index], watchedProperties[index].type);
    client.staleProperties.reset();
}

// Each parent is watched before its own parent is asked for, so that no move of the chain goes
// unseen.
void ClientWindowCache::readAncestors(Client& client)
{
    // Cleared first, and the old chain released, so the walk builds the whole chain anew with no
    // stale parent left watched.
    client.ancestorsStale = false;
    releaseAncestors(client);
    Display* x = GDK_DISPLAY_XDISPLAY(display());
    Window window = client.facts.window;
    // X trees are shallow; the bound only keeps a broken answer from looping.
    for (int depth = 0; depth < 64; ++depth) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        // The query fails once the window is gone; the chain then keeps what was found so far.
        if (!XQueryTree(x, window, &root, &parent, &children, &count))
            return;
        // The children are not needed but Xlib allocated them.
        if (children)
            XFree(children);
        // The walk stops below the root. Example: client C in frame F under the root records F,
        // files C under F, watches F, then finds the root above F and stops.
        if (parent == None || parent == root_)
            return;
        client.ancestors.push_back(parent);
        ancestors_[parent].insert(client.facts.window);
        select(parent);
        window = parent;
    }
}

void ClientWindowCache::releaseAncestors(Client& client)
{
    // The client's list is emptied at once; parents no longer in ancestors_ are skipped.
    for (unsigned long window : std::exchange(client.ancestors, {})) {
        auto ancestor = ancestors_.find(window);
        if (ancestor == ancestors_.end())
            continue;
        ancestor->second.erase(client.facts.window);
        // When its last client leaves, the parent is dropped and its mask recomputed, so it keeps
        // only the client mask if it is a client itself.
        if (ancestor->second.empty()) {
            ancestors_.erase(ancestor);
            select(window);
        }
    }
}

void ClientWindowCache::readGeometry(Client& client)
{
    client.geometryStale = false;
    // Reset first, so a window that is unviewable or gone ends with no geometry.
    client.facts.geometry.reset();
    Display* x = GDK_DISPLAY_XDISPLAY(display());
    XWindowAttributes attributes;
    // IsViewable means mapped with every parent mapped, so a client in an unmapped frame counts as
    // not on screen.
    if (!XGetWindowAttributes(x, client.facts.window, &attributes) || attributes.map_state != IsViewable)
        return;
    int rootX = 0;
    int rootY = 0;
    Window child = None;
    // Translates the window's own origin into root coordinates, which takes in every parent's
    // offset.
    if (!XTranslateCoordinates(x, client.facts.window, root_, 0, 0, &rootX, &rootY, &child))
        return;
    client.facts.geometry = Rect {double(rootX), double(rootY), double(attributes.width), double(attributes.height)};
}

// What this connection asks of a window follows from what the window is to the cache; a window
// it no longer follows asks for nothing. GDK's own windows keep GDK's mask, which always has
// structure and property changes.
void ClientWindowCache::select(unsigned long window)
{
    if (ownedByGdk(window))
        return;
    long mask = NoEventMask;
    if (clients_.contains(window))
        mask |= clientMask;
    if (ancestors_.contains(window))
        mask |= ancestorMask;
    // Also from events, when a frame may have gone with its client.
    ErrorTrap trap(display());
    XSelectInput(GDK_DISPLAY_XDISPLAY(display()), window, mask);
}

bool ClientWindowCache::ownedByGdk(unsigned long window) const
{
    // GDK wraps foreign windows too; only windows it created have masks that are GDK's to set.
    GdkWindow* known = gdk_x11_window_lookup_for_display(display(), window);
    return known && gdk_window_get_window_type(known) != GDK_WINDOW_FOREIGN;
}

void ClientWindowCache::handle(const XEvent& event)
{
    // Every structure event marks geometry stale; only ReparentNotify passes true, since only it
    // changes the chain of parents.
    switch (event.type) {
    case PropertyNotify:
        propertyChanged(event.xproperty.window, event.xproperty.atom);
        break;
    case ConfigureNotify:
        geometryChanged(event.xconfigure.window, false);
        break;
    case MapNotify:
        geometryChanged(event.xmap.window, false);
        break;
    case UnmapNotify:
        geometryChanged(event.xunmap.window, false);
        break;
    case GravityNotify:
        geometryChanged(event.xgravity.window, false);
        break;
    case ReparentNotify:
        geometryChanged(event.xreparent.window, true);
        break;
    case DestroyNotify:
        destroyed(event.xdestroywindow.window);
        break;
    default:
        break;
    }
}

void ClientWindowCache::propertyChanged(unsigned long window, unsigned long atom)
{
    // While the atom is unknown, any root property change lets knowsStacking ask again; once it is
    // known, only the list's own atom marks the list stale.
    if (window == root_) {
        if (stackingAtom_ == None)
            stackingAtomMayExist_ = true;
        else if (atom == stackingAtom_)
            stackingStale_ = true;
        return;
    }
    auto client = clients_.find(window);
    // The atom's index in propertyAtoms_ is the bit of the property it names; other atoms and
    // other windows are ignored.
    auto watched = std::find(propertyAtoms_.begin(), propertyAtoms_.end(), atom);
    if (client != clients_.end() && watched != propertyAtoms_.end())
        client->second.staleProperties.set(size_t(watched - propertyAtoms_.begin()));
}

// A client's root position and whether it is viewable follow from its parents too.
void ClientWindowCache::geometryChanged(unsigned long window, bool ancestry)
{
    auto mark = [ancestry](Client& client) {
        client.geometryStale = true;
        // The OR keeps a pending reparent from being cleared by a later configure of the same
        // window.
        client.ancestorsStale = client.ancestorsStale || ancestry;
    };
    if (auto client = clients_.find(window); client != clients_.end())
        mark(client->second);
    // A move of a parent marks every client under it, since their root positions move with it.
    if (auto ancestor = ancestors_.find(window); ancestor != ancestors_.end())
        for (unsigned long under : ancestor->second)
            mark(clients_.at(under));
}

void ClientWindowCache::destroyed(unsigned long window)
{
    // Its parents are released, but it is not selected again, as the window is gone.
    if (auto client = clients_.find(window); client != clients_.end()) {
        releaseAncestors(client->second);
        clients_.erase(client);
    }
    if (auto ancestor = ancestors_.find(window); ancestor != ancestors_.end()) {
        // Clients under a destroyed parent read their chain and geometry again; the window is
        // removed from their lists and the map without select, since it has no mask left to
        // change.
        for (unsigned long under : ancestor->second) {
            Client& client = clients_.at(under);
            client.geometryStale = true;
            client.ancestorsStale = true;
            std::erase(client.ancestors, window);
        }
        ancestors_.erase(ancestor);
    }
}

}  // namespace murel::Linux
