#pragma once
// A view that edits attributed text. While it is its window's first
// responder it tells the font manager the font at its selection
// (setSelectedFont:isMultiple:), when it becomes first responder and after
// every change of the selection, as the platform's text view keeps the font
// panel up to date.
//
// It posts NSTextViewDidChangeSelectionNotification after its selection
// changed (typing moves it too), and ToolkitViewDidChangeNotification when
// its typing attributes did; its text storage posts the edits of the text.

#include "appkit/NSText.h"

class NSLayoutManager;
class NSTextStorage;

inline const Ref<NSString> NSTextViewDidChangeSelectionNotification = "NSTextViewDidChangeSelectionNotification"_ns;

class NSTextView : public NSText {
public:
    // Empty text with the insertion point at 0, typing in the user's font
    // at 12 points.
    explicit NSTextView(NSRect frame = NSZeroRect);

    Ref<NSTextStorage> textStorage() const { return textStorage_; }
    Ref<NSLayoutManager> layoutManager() const { return layoutManager_; }

    Ref<NSString> string() const override;
    NSRange selectedRange() const override { return selectedRange_; }
    void setSelectedRange(NSRange range) override;
    Ref<NSFont> font() const override;
    void setFont(const Ref<NSFont>& font) override;
    void setFont(const Ref<NSFont>& font, NSRange range) override;
    Ref<NSDictionary> typingAttributes() const override { return typingAttributes_; }
    void setTypingAttributes(const Ref<NSDictionary>& attributes) override;
    void insertText(const id& string) override;
    void changeFont(const id& sender) override;

    // The editing commands that the keys send: the selection goes, or at an
    // insertion point the character before it (Backspace) or after it
    // (Delete), a letter with its marks as one; insertNewline: types a
    // line break in the typing attributes.
    void deleteBackward(const id& sender);
    void deleteForward(const id& sender);
    void insertNewline(const id& sender);

    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;

    // The width its text is laid out in: the frame's, or the scroll view's
    // for a scroll view's document view, which the scroll view lends its
    // width.
    CGFloat layoutWidth() const;

    // Shows the print panel, then prints the text as it was when asked, at
    // its layout width, on
    // pages as the shared print info sets them out (TextPagination.h), to
    // the PDF file or the printer chosen. Failures are logged, not raised.
    void print(const id& sender);

private:
    friend class NSLayoutManager;
    // The view shows `storage`; the selection goes to 0.
    void setTextStorage(const Ref<NSTextStorage>& storage);

    // The selection's attributes become the typing attributes (those of the
    // character before an insertion point, or of the first selected one),
    // and the font manager hears of the font there.
    void selectionDidChange();
    // Takes the selection, and posts when it is another one.
    void moveSelection(NSRange range);
    // Removes the characters; the insertion point goes where they were.
    void deleteCharacters(NSRange range);
    // Takes the typing attributes, and posts when they differ.
    void changeTypingAttributes(const Ref<NSDictionary>& attributes);
    void updateFontManager() const;
    Ref<NSFont> typingFont() const;

    Ref<NSTextStorage> textStorage_;
    Ref<NSLayoutManager> layoutManager_;
    NSRange selectedRange_{0, 0};
    Ref<NSDictionary> typingAttributes_;
};
