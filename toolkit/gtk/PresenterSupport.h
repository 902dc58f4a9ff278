#pragma once
// What the presenter's parts share.

#include "foundation/NSRunLoop.h"
#include "foundation/NSString.h"

#include <glib-object.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

// What the user does in a widget reaches the model on the next pass of the
// main run loop, outside GTK's signal emission: an action may start a modal
// session, which runs the toolkit's loop, or end the dialog that emits the
// signal, and GTK should not be amid a click or a menu's closing then.
inline void performUserAction(std::function<void()> action) { NSRunLoop::mainRunLoop()->performBlock(std::move(action)); }

// A string of the model as GTK takes it; nil is the empty string.
inline std::string utf8(const Ref<NSString>& string) { return string ? string->UTF8String() : std::string(); }

// A GObject reference held for a scope.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using GObjectRef = std::unique_ptr<T, GObjectUnref>;
