#pragma once

// Small owners for GLib/GObject references and signal connections, so every reference and
// every handler has exactly one place that releases it.

#include <glib-object.h>

#include <utility>

namespace pane::detail {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns.
  static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  // Adds a reference of its own.
  static GObjectPtr retain(T* p) {
    if (p) g_object_ref(p);
    return GObjectPtr(p);
  }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// Owns a GLib-allocated value released with the given function.
template <class T, void (*Free)(T*)>
class GOwned {
 public:
  GOwned() = default;
  explicit GOwned(T* p) : p_(p) {}
  GOwned(GOwned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GOwned& operator=(GOwned&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  GOwned(const GOwned&) = delete;
  GOwned& operator=(const GOwned&) = delete;
  ~GOwned() {
    if (p_) Free(p_);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() { return &p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

inline void free_chars(char* p) { g_free(p); }
using GChars = GOwned<char, free_chars>;
using GErrorPtr = GOwned<GError, g_error_free>;

// A signal handler that is disconnected when the owner goes, unless the instance went first.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : id_(id) { g_weak_ref_init(&ref_, instance); }
  SignalConnection(SignalConnection&& o) noexcept : id_(std::exchange(o.id_, 0)) {
    g_weak_ref_init(&ref_, nullptr);
    if (id_) {
      gpointer obj = g_weak_ref_get(&o.ref_);
      g_weak_ref_set(&ref_, obj);
      if (obj) g_object_unref(obj);
    }
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this == &o) return *this;
    disconnect();
    id_ = std::exchange(o.id_, 0);
    gpointer obj = g_weak_ref_get(&o.ref_);
    g_weak_ref_set(&ref_, obj);
    g_weak_ref_set(&o.ref_, nullptr);
    if (obj) g_object_unref(obj);
    return *this;
  }
  ~SignalConnection() {
    disconnect();
    g_weak_ref_clear(&ref_);
  }

  // Disconnects now, unless the instance is already gone.
  void disconnect() {
    if (id_) {
      if (gpointer obj = g_weak_ref_get(&ref_)) {
        if (g_signal_handler_is_connected(obj, id_)) g_signal_handler_disconnect(obj, id_);
        g_object_unref(obj);
      }
      id_ = 0;
    }
  }

 private:
  GWeakRef ref_{};
  gulong id_ = 0;
};

// Connects and hands back the owner of the connection.
template <class Callback>
SignalConnection connect_signal(gpointer instance, const char* signal, Callback callback,
                                gpointer data) {
  gulong id = g_signal_connect(instance, signal, G_CALLBACK(callback), data);
  return SignalConnection(instance, id);
}

}  // namespace pane::detail
