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
//
// Loading GTK's libraries, opening the display and reading the theme take
// tens of milliseconds and need nothing of the model, so a worker does them
// while the application launches; the presenter then starts on the main
// thread and shows what the model has by then.

enum class PresenterKind { headless, gtk };

// What the environment asks for.
PresenterKind requestedPresenter();

// Begins, once per process, to connect the requested presenter to its
// display on a worker. Main thread only; nothing of the model is touched.
void connectPresenter();

// Starts the requested presenter, once per process, on the main thread,
// waiting for its connection. Returns the one that runs.
PresenterKind startPresenter();

// Starts the requested presenter on the main thread as soon as it is
// connected: at once when it is, or else on the main run loop's first pass
// (in whatever mode it runs) after the worker is done.
void startPresenterWhenConnected();

// Whether a presenter shows the modal sessions (alerts, panels): the GTK
// one, once the application has asked for it to connect. One that is still
// connecting is waited for and started now, so that a session that begins
// as the application launches shows too. Main thread only.
bool presenterShowsModalSessions();
