#pragma once
// Which presenter shows the model. The headless one is the automation
// channel alone; the GTK one lives in its own library, libtoolkit-gtk.so
// beside libtoolkit.so, so that libtoolkit never links GTK and a machine
// without a display needs none of it.
//
// TOOLKIT_PRESENTER=gtk|headless chooses; without it GTK is chosen when a
// display is there (DISPLAY or WAYLAND_DISPLAY). When the GTK presenter
// cannot start (no library, no display to open) the application stays
// headless, with one log line.

enum class PresenterKind { headless, gtk };

// What the environment asks for.
PresenterKind requestedPresenter();

// Starts the requested presenter, once per process, on the main thread.
// Returns the one that runs.
PresenterKind startPresenter();
