#pragma once
// The modal sessions (alerts, the open panel, the print panel, the
// authorization prompt) as GTK dialogs: each session that begins shows one,
// the user's answer goes back through the session, and the dialog goes when
// the session ends, whoever answered it. No dialog runs a loop of its own:
// the session's modal loop serves GTK's events.
//
// Alerts show their title, message and buttons, the default one rightmost
// and taking Return; closed by the window manager (or Escape), an alert
// answers with its "Cancel" button if it has one and else with its default
// button, as the platform's alerts take Escape. The open panel is GTK's file
// chooser (a folder chooser when it chooses folders only) on the host's
// folders, answering with the platform paths of what lies within the root.
// The print panel is GTK's print dialog; the pages go to the printer chosen
// there (or to the file of "Print to File") on a GTK print job, drawn on
// its cairo surface by the toolkit's own page drawing, a sheet per page. The authorization prompt is a
// password dialog whose text is wiped once it was handed on.

#include <gtk/gtk.h>

// Shows the session that runs now, if any, and each that begins later.
void startModalDialogs();

// The dialog that shows the innermost session, or nil.
GtkWidget* currentModalDialog();
