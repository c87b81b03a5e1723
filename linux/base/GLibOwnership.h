#pragma once

#include <glib-object.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

typedef struct _GSettingsSchema GSettingsSchema;

// Who frees what GLib hands out. Every GLib value the backends keep has one owner here, so a
// reader sees at the call site whether a reference is taken over or added, and an early return
// frees nothing twice and leaks nothing.
namespace murel::Linux {

// How a GLib value that is no GObject is given back, one specialization per type. A library on
// top of GLib declares those of its own types in the layer that uses it (WebKitGTK's: stage).
template<typename Value>
struct GLibFree;

template<>
struct GLibFree<char> {
    void operator()(char* text) const { g_free(text); }
};
// A NULL-terminated array of strings (gchar**).
template<>
struct GLibFree<char*> {
    void operator()(char** strings) const { g_strfreev(strings); }
};
template<>
struct GLibFree<GError> {
    void operator()(GError* error) const { g_error_free(error); }
};
template<>
struct GLibFree<GVariant> {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
template<>
struct GLibFree<GBytes> {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
template<>
struct GLibFree<GKeyFile> {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
template<>
struct GLibFree<GSource> {
    void operator()(GSource* source) const { g_source_unref(source); }
};
template<>
struct GLibFree<GMainContext> {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
template<>
struct GLibFree<GMainLoop> {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
// GIO's are defined out of line, so that this header does not bring GIO's in.
template<>
struct GLibFree<GSettingsSchema> {
    void operator()(GSettingsSchema* schema) const;
};

// The sole owner of a GLib value that is no GObject ("transfer full"), freed as its type needs.
template<typename Value>
using GLibOwned = std::unique_ptr<Value, GLibFree<Value>>;

// A string GLib handed over, copied and freed; absent for NULL.
inline std::optional<std::string> takeString(char* text)
{
    GLibOwned<char> owned(text);
    return owned ? std::optional<std::string>(owned.get()) : std::nullopt;
}

// Passes an owner where a call gives its result through a Value** parameter (a GError, most
// often): what the call stores there is the owner's once the statement ends.
template<typename Value>
class OutParameter {
public:
    explicit OutParameter(GLibOwned<Value>& owner) : owner_(owner) {}
    ~OutParameter() { owner_.reset(value_); }
    OutParameter(const OutParameter&) = delete;
    OutParameter& operator=(const OutParameter&) = delete;

    operator Value**() { return &value_; }

private:
    GLibOwned<Value>& owner_;
    Value* value_ = nullptr;
};

template<typename Value>
OutParameter<Value> outParameter(GLibOwned<Value>& owner)
{
    return OutParameter<Value>(owner);
}

// Owns one reference to a GObject. Moves; a copy is a reference of its own.
template<typename Object>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GObjectRef adopt(Object* object)
    {
        GObjectRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own (a "transfer none" result, or an object someone else keeps).
    static GObjectRef retain(Object* object)
    {
        if (object)
            g_object_ref(object);
        return adopt(object);
    }
    // Takes over a new object whose reference is floating (a GTK widget): a container it is added
    // to later then adds a reference of its own instead of taking this one.
    static GObjectRef sink(Object* object)
    {
        if (object)
            g_object_ref_sink(object);
        return adopt(object);
    }

    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectRef(const GObjectRef& other) : GObjectRef(retain(other.object_)) {}
    GObjectRef& operator=(const GObjectRef& other)
    {
        if (this != &other)
            *this = retain(other.object_);
        return *this;
    }
    ~GObjectRef() { reset(); }

    void reset()
    {
        if (object_)
            g_object_unref(std::exchange(object_, nullptr));
    }
    // Gives the reference up to the caller, who must unref it (or hand it to a "transfer full"
    // parameter).
    [[nodiscard]] Object* release() { return std::exchange(object_, nullptr); }
    Object* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    Object* object_ = nullptr;
};

// Data handed to GLib with a callback. GLib holds it from handOver until it calls destroy (or
// destroyClosure, for a signal) given beside it; a callback that runs once and has no destroy
// notify (an async result) takes it back itself.
template<typename Data>
struct CallbackData {
    [[nodiscard]] static gpointer handOver(std::unique_ptr<Data> data) { return data.release(); }
    static std::unique_ptr<Data> takeBack(gpointer data) { return std::unique_ptr<Data>(static_cast<Data*>(data)); }
    static Data& of(gpointer data) { return *static_cast<Data*>(data); }
    static void destroy(gpointer data) { takeBack(data); }
    static void destroyClosure(gpointer data, GClosure*) { takeBack(data); }
};

// Connects handler to signal of instance with data that lives as long as the connection.
template<typename Data>
gulong connectWithData(gpointer instance, const char* signal, GCallback handler, std::unique_ptr<Data> data)
{
    return g_signal_connect_data(
        instance, signal, handler, CallbackData<Data>::handOver(std::move(data)), CallbackData<Data>::destroyClosure, GConnectFlags(0));
}

}  // namespace murel::Linux
