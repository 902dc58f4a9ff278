#include "gtk/TextViewWidget.h"

#include "appkit/NSTextView.h"

// A stand-in that only holds the text view's place in its window; the
// widget that draws and edits the text replaces it.
GtkWidget* makeTextViewWidget(const Ref<NSTextView>&) { return gtk_drawing_area_new(); }
