#pragma once
// The interface of an editable text object: what the system asks of "the
// text the user is editing" whatever the object is. NSTextView is the one
// kind there is. Text objects belong to the main thread.

#include "appkit/NSView.h"
#include "foundation/NSRange.h"

class NSDictionary;
class NSFont;
class NSString;

class NSText : public NSView {
public:
    using NSView::NSView;

    virtual Ref<NSString> string() const = 0;

    // A location of NSNotFound is no selection at all; a length of 0 is an
    // insertion point. Ranges beyond the text raise NSRangeException.
    virtual NSRange selectedRange() const = 0;
    virtual void setSelectedRange(NSRange range) = 0;

    // The font of the first character, or of the typing attributes when
    // the text is empty.
    virtual Ref<NSFont> font() const = 0;
    // The whole text and the typing attributes.
    virtual void setFont(const Ref<NSFont>& font) = 0;
    // The characters of `range` only; the typing attributes stay.
    virtual void setFont(const Ref<NSFont>& font, NSRange range) = 0;

    // The attributes that text typed next takes.
    virtual Ref<NSDictionary> typingAttributes() const = 0;
    virtual void setTypingAttributes(const Ref<NSDictionary>& attributes) = 0;

    // Replaces the selection with `string` (an NSString in the typing
    // attributes, or an NSAttributedString as it is) and puts the insertion
    // point after it. Without a selection nothing is typed.
    virtual void insertText(const id& string) = 0;

    // The platform's font-changing path: `sender` (a font manager) converts
    // the font of each run of the selection (convertFont:), or the typing
    // font at an insertion point.
    virtual void changeFont(const id& sender) = 0;
};
