#pragma once

#include <glib-object.h>

#include <utility>

namespace murel::Linux {

// Owns one reference to a GObject of the web view backend; moves, never copies.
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
    // Adds a reference of its own (a "transfer none" result).
    static GObjectRef retain(Object* object)
    {
        if (object)
            g_object_ref(object);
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
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() { reset(); }

    void reset()
    {
        if (object_)
            g_object_unref(std::exchange(object_, nullptr));
    }
    Object* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    Object* object_ = nullptr;
};

}  // namespace murel::Linux
