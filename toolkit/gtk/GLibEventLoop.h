#pragma once
// GLib's main context as a foreign event loop of the main run loop: GTK's
// display connection, its redraws and timeouts are served by the toolkit's
// own poll(2), in every mode, so that a modal session (which runs the
// toolkit's loop) keeps the windows alive and no GLib loop ever nests.

#include "foundation/NSRunLoop.h"

#include <glib.h>

#include <vector>

class GLibEventLoop : public ForeignEventLoop {
public:
    // Owns the default main context for the life of the object.
    GLibEventLoop();
    ~GLibEventLoop() override;
    GLibEventLoop(const GLibEventLoop&) = delete;
    GLibEventLoop& operator=(const GLibEventLoop&) = delete;

    int prepare(std::vector<pollfd>& descriptors) override;
    bool dispatch(std::span<const pollfd> descriptors) override;

private:
    GMainContext* context_;
    gint priority_ = 0;
    std::vector<GPollFD> queried_;
};
