#pragma once
// The modal sessions (alerts, the open panel, the print panel, the
// authorization prompt) as GTK dialogs: each session that begins shows one,
// and the user's answer goes back through the session.

void startModalDialogs();
