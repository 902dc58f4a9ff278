#pragma once
// The widget that shows a text view: the toolkit's own layout drawn with
// cairo, typing through GTK's input method context.

#include "foundation/NSObject.h"

#include <gtk/gtk.h>

class NSTextView;

GtkWidget* makeTextViewWidget(const Ref<NSTextView>& textView);
