#pragma once
// Text with attributes: runs of characters that share one attribute
// dictionary. Adjacent runs with equal attributes are kept merged, so an
// effective range is always the longest one. Like the platform's, these
// objects are not synchronized: a mutable one belongs to one thread at a
// time.

#include "appkit/NSGeometry.h"
#include "foundation/NSRange.h"
#include "foundation/NSString.h"

#include <cstdint>
#include <vector>

class NSDictionary;
class NSMutableAttributedString;

// The attribute that holds an NSFont.
inline const Ref<NSString> NSFontAttributeName = NSString::fromUTF8("NSFont");

class NSAttributedString : public NSObject {
public:
    NSAttributedString();
    // initWithString:attributes:; nil attributes stand for none.
    explicit NSAttributedString(const Ref<NSString>& string, const Ref<NSDictionary>& attributes = nullptr);
    // initWithAttributedString:
    explicit NSAttributedString(const NSAttributedString& other);

    Ref<NSString> string() const { return string_; }
    NSUInteger length() const { return string_->length(); }
    // Raise NSRangeException for an index at or beyond the end.
    Ref<NSDictionary> attributesAtIndex(NSUInteger index, NSRange* effectiveRange) const;
    id attribute(const Ref<NSString>& name, NSUInteger index, NSRange* effectiveRange) const;
    Ref<NSAttributedString> attributedSubstringFromRange(NSRange range) const;
    Ref<NSMutableAttributedString> mutableCopy() const;
    bool isEqualToAttributedString(const NSAttributedString& other) const;

    // The natural size of the text set on one line: the sum of the glyph
    // advances, and the line height of the tallest font used, in points
    // with their fractions.
    NSSize size() const;
    // What a double click at the character selects: the word that holds it,
    // or the run of spaces, or the one mark of punctuation, as Unicode's
    // rules for word boundaries part them. At the end of the text, the
    // last character's; {0, 0} for empty text. Raises NSRangeException
    // beyond the end.
    NSRange doubleClickAtIndex(NSUInteger index) const;
    // Draws the line into the current graphics context, black, its baseline
    // below the top of the rectangle by the line's ascender.
    void drawInRect(NSRect rect) const;

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override { return string_->hash(); }
    Ref<NSString> description() const override;

protected:
    struct Run {
        NSUInteger location;
        Ref<NSDictionary> attributes;
    };

    // Raises NSRangeException unless the range lies within the text.
    void checkRange(NSRange range, const char* operation) const;
    // The run that holds the character at `index` (< length).
    std::size_t runAt(NSUInteger index) const;
    NSUInteger runEnd(std::size_t run) const;

    Ref<NSString> string_;
    // Sorted by location, the first at 0; none for empty text.
    std::vector<Run> runs_;
};

class NSMutableAttributedString : public NSAttributedString {
public:
    using NSAttributedString::NSAttributedString;
    explicit NSMutableAttributedString(const NSAttributedString& other) : NSAttributedString(other) {}

    void replaceCharactersInRange(NSRange range, const Ref<NSString>& string);
    void replaceCharactersInRange(NSRange range, const NSAttributedString& attributedString);
    void deleteCharactersInRange(NSRange range);
    void insertAttributedString(const NSAttributedString& attributedString, NSUInteger atIndex);
    void appendAttributedString(const NSAttributedString& attributedString);
    void setAttributedString(const NSAttributedString& attributedString);

    void setAttributes(const Ref<NSDictionary>& attributes, NSRange range);
    // Raises NSInvalidArgumentException for a nil name or value.
    void addAttribute(const Ref<NSString>& name, const id& value, NSRange range);
    void addAttributes(const Ref<NSDictionary>& attributes, NSRange range);
    void removeAttribute(const Ref<NSString>& name, NSRange range);

protected:
    // Called once at the end of every edit above, characters or attributes.
    virtual void didEdit() {}

private:
    // Puts `text` with its `runs` (locations relative to it) in place of
    // the characters of `range`.
    void splice(NSRange range, const std::u16string& text, const std::vector<Run>& runs);
    // Gives every run within `range` the attributes that `change` makes of
    // its old ones.
    template <class Change> void changeAttributes(NSRange range, Change change);
    // Drops the empty runs among [from, to) and joins each to the run
    // before it when their attributes are equal.
    void mergeRuns(std::size_t from = 0, std::size_t to = SIZE_MAX);
};
