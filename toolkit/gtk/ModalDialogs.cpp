#include "gtk/ModalDialogs.h"

// A stand-in: until the dialogs land, modal sessions are answered through
// the automation channel only.
void startModalDialogs() {}
