/*
 * Keeps text as one string and a sorted list of runs that store only their start, so that a run
 * ends where the next one begins or where the text ends. Reads find their run by binary search.
 * Edits of characters pass through splice and edits of attributes through changeAttributes; both
 * restore the merged form with mergeRuns and then call didEdit, which the text storage turns into
 * a notification. The public methods check ranges first, because those helpers rely on it. Runs
 * and copies share dictionaries, so an edit puts a new dictionary in place of the old one.
 */
#include "appkit/NSAttributedString.h"

#include "appkit/NSTextStorage.h"
#include "foundation/Immortal.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSException.h"
#include "foundation/NSNotification.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

const auto attributedStringRegistration = registerClass<NSAttributedString>("NSAttributedString", "");
const auto mutableAttributedStringRegistration = registerClass<NSMutableAttributedString>("NSMutableAttributedString", "NSAttributedString");
// Here rather than beside NSTextStorage: a class registers after its
// superclass, and only one source orders its static initialisers.
const auto textStorageRegistration = registerClass<NSTextStorage>("NSTextStorage", "NSMutableAttributedString");

// Shared by the runs that have no attributes, so that sameAttributes settles them by comparing
// pointers. A run holds this rather than nil, and callers can use a run's dictionary without a
// check.
const Ref<NSDictionary>& noAttributes()
{
    static Immortal<Ref<NSDictionary>> empty(NSDictionary::dictionary());
    return *empty;
}

bool sameAttributes(const Ref<NSDictionary>& a, const Ref<NSDictionary>& b) { return a == b || a->isEqual(*b); }

} // namespace

NSAttributedString::NSAttributedString() : string_(NSString::string()) {}

NSAttributedString::NSAttributedString(const Ref<NSString>& string, const Ref<NSDictionary>& attributes) : string_(string ? string : NSString::string())
{
    // Empty text gets no run, so attributes given with it are dropped. Otherwise a new dictionary
    // is built from the entries, so that the run does not hold the caller's object, which may be a
    // mutable one.
    if (string_->length() > 0)
        runs_.push_back(Run{0, attributes ? std::make_shared<NSDictionary>(attributes->entries()) : noAttributes()});
}

NSAttributedString::NSAttributedString(const NSAttributedString& other) : NSObject(), string_(other.string_), runs_(other.runs_) {}

void NSAttributedString::checkRange(NSRange range, const char* operation) const
{
    // The length is compared with what remains after the location, because the sum of the two
    // could wrap around. With 5 characters, {5, 0} passes, while {4, 2} fails since 2 is more than
    // the 1 that remains.
    if (range.location > length() || range.length > length() - range.location)
        throw NSException(NSRangeException, std::string(operation) + ": range {" + std::to_string(range.location) + ", " + std::to_string(range.length)
                + "} out of bounds; string length " + std::to_string(length()));
}

std::size_t NSAttributedString::runAt(NSUInteger index) const
{
    // Finds the first run that begins after the index and steps back one. With runs at 0, 4 and 9,
    // index 4 finds the run at 9 and returns 1. The text must not be empty: without a run at 0
    // there is nothing to step back to.
    auto after = std::upper_bound(runs_.begin(), runs_.end(), index, [](NSUInteger at, const Run& run) { return at < run.location; });
    return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

NSUInteger NSAttributedString::runEnd(std::size_t run) const { return run + 1 < runs_.size() ? runs_[run + 1].location : length(); }

Ref<NSDictionary> NSAttributedString::attributesAtIndex(NSUInteger index, NSRange* effectiveRange) const
{
    if (index >= length())
        throw NSException(NSRangeException, "attributesAtIndex:effectiveRange: index " + std::to_string(index) + " out of bounds; string length " + std::to_string(length()));
    auto run = runAt(index);
    if (effectiveRange)
        *effectiveRange = NSMakeRange(runs_[run].location, runEnd(run) - runs_[run].location);
    return runs_[run].attributes;
}

id NSAttributedString::attribute(const Ref<NSString>& name, NSUInteger index, NSRange* effectiveRange) const
{
    return attributesAtIndex(index, effectiveRange)->objectForKey(name);
}

Ref<NSAttributedString> NSAttributedString::attributedSubstringFromRange(NSRange range) const
{
    checkRange(range, "attributedSubstringFromRange:");
    auto result = std::make_shared<NSAttributedString>();
    result->string_ = string_->substringWithRange(range);
    // From the run that holds the first character, so that a short piece
    // of a long text costs what it holds.
    for (std::size_t run = range.length ? runAt(range.location) : runs_.size(); run < runs_.size() && runs_[run].location < NSMaxRange(range); ++run) {
        // Cuts the run to the range. With runs at 0, 4 and 8 and the range {5, 4}, the second run
        // covers 5 to 8 and is stored at 0, and the third covers 8 to 9 and is stored at 3. An
        // empty range skips the loop, as runAt needs a character to look for.
        NSUInteger from = std::max(runs_[run].location, range.location);
        NSUInteger to = std::min(runEnd(run), NSMaxRange(range));
        if (from < to)
            result->runs_.push_back(Run{from - range.location, runs_[run].attributes});
    }
    return result;
}

Ref<NSMutableAttributedString> NSAttributedString::mutableCopy() const { return std::make_shared<NSMutableAttributedString>(*this); }

bool NSAttributedString::isEqualToAttributedString(const NSAttributedString& other) const
{
    // Comparing run by run is enough because both sides keep their runs merged: equal attributes
    // over equal text give the same run starts.
    if (!string_->isEqualToString(other.string_) || runs_.size() != other.runs_.size())
        return false;
    for (std::size_t run = 0; run < runs_.size(); ++run)
        if (runs_[run].location != other.runs_[run].location || !sameAttributes(runs_[run].attributes, other.runs_[run].attributes))
            return false;
    return true;
}

bool NSAttributedString::isEqual(const NSObject& other) const
{
    auto* text = dynamic_cast<const NSAttributedString*>(&other);
    return text && isEqualToAttributedString(*text);
}

Ref<NSString> NSAttributedString::description() const
{
    auto text = NSString::string();
    for (std::size_t run = 0; run < runs_.size(); ++run)
        text = text->stringByAppendingString(
            NSString::format("%@%@", string_->substringWithRange(NSMakeRange(runs_[run].location, runEnd(run) - runs_[run].location)), runs_[run].attributes));
    return text;
}

// Compacts the list in place: `kept` is the slot for the next run that stays, and a run is
// compared with the last one kept, so a chain of equal runs shrinks to its first. With attributes
// A, A, B, the first stays, the second is skipped, B moves to slot 1 and slot 2 is erased. `kept`
// never passes `run`, so runEnd still reads a next run that has not been moved.
void NSMutableAttributedString::mergeRuns(std::size_t from, std::size_t to)
{
    to = std::min(to, runs_.size());
    std::size_t kept = from;
    for (std::size_t run = from; run < to; ++run) {
        if (runEnd(run) == runs_[run].location)
            continue;
        if (kept > 0 && sameAttributes(runs_[kept - 1].attributes, runs_[run].attributes))
            continue;
        if (kept != run)
            runs_[kept] = std::move(runs_[run]);
        ++kept;
    }
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(kept), runs_.begin() + static_cast<std::ptrdiff_t>(to));
}

// Expects a checked range, and runs that are sorted and begin at 0 when there is text. Neither
// `text` nor `runs` may belong to this object, since runs_ is rebuilt while they are read; the
// callers pass copies.
void NSMutableAttributedString::splice(NSRange range, const std::u16string& text, const std::vector<Run>& runs)
{
    const auto& old = string_->characters();
    std::u16string characters;
    characters.reserve(old.size() - range.length + text.size());
    characters.append(old, 0, range.location).append(text).append(old, NSMaxRange(range));

    // The runs that begin before the range stay as they are, those that
    // reach past it move by the change of length, and only where the new
    // runs meet them can runs merge: so appending to a long text costs what
    // is appended, not what is there.
    const NSUInteger tail = NSMaxRange(range);
    // Counts the runs that begin before the range. One that the range cuts into keeps its start,
    // and its new end follows from whichever run comes next.
    const auto before = static_cast<std::size_t>(
        std::partition_point(runs_.begin(), runs_.end(), [&](const Run& run) { return run.location < range.location; }) - runs_.begin());
    std::vector<Run> after;
    // The run that holds the first character after the range is cut to begin there. With runs at 0
    // and 4 in 10 characters, replacing {2, 3} by one character gives tail 5, so the second run
    // moves to 5 - 3 + 1 = 3, and the result has runs at 0, 2 and 3. When the range reaches the
    // end of the text, nothing follows.
    for (std::size_t run = tail < length() ? runAt(tail) : runs_.size(); run < runs_.size(); ++run)
        after.push_back(Run{std::max(runs_[run].location, tail) - range.length + text.size(), runs_[run].attributes});
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(before), runs_.end());
    for (const auto& run : runs)
        runs_.push_back(Run{run.location + range.location, run.attributes});
    runs_.insert(runs_.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));

    // Must come after the runs are built, because length() and `old` above refer to the former
    // text, and before mergeRuns, which takes the end of the last run from the new length.
    string_ = NSString::fromUTF16(std::move(characters));
    // Covers the last run before the range, the new runs and the first run after them. With one
    // run before and one new run that is [0, 3).
    mergeRuns(before > 0 ? before - 1 : 0, before + runs.size() + 1);
    didEdit();
}

void NSMutableAttributedString::replaceCharactersInRange(NSRange range, const Ref<NSString>& string)
{
    checkRange(range, "replaceCharactersInRange:withString:");
    // A copy, so that the text may be this object's own string. A nil string counts as empty and
    // deletes the range.
    std::u16string text = string ? string->characters() : std::u16string();
    // New characters take the attributes of the first one they replace, or
    // at an insertion point those of the character before it (of the one
    // after it at the very start).
    std::vector<Run> runs;
    if (!text.empty()) {
        // Stays in use only when the text was empty: there is no neighbour to take attributes
        // from, and those of text deleted earlier are not remembered.
        Ref<NSDictionary> attributes = noAttributes();
        if (range.length > 0)
            attributes = runs_[runAt(range.location)].attributes;
        else if (range.location > 0)
            attributes = runs_[runAt(range.location - 1)].attributes;
        else if (length() > 0)
            attributes = runs_.front().attributes;
        runs.push_back(Run{0, attributes});
    }
    splice(range, text, runs);
}

void NSMutableAttributedString::replaceCharactersInRange(NSRange range, const NSAttributedString& attributedString)
{
    checkRange(range, "replaceCharactersInRange:withAttributedString:");
    // Copied first: the text may be this very object.
    NSMutableAttributedString replacement(attributedString);
    splice(range, replacement.string_->characters(), replacement.runs_);
}

void NSMutableAttributedString::deleteCharactersInRange(NSRange range)
{
    checkRange(range, "deleteCharactersInRange:");
    splice(range, std::u16string(), {});
}

void NSMutableAttributedString::insertAttributedString(const NSAttributedString& attributedString, NSUInteger atIndex)
{
    // Checked here as well so that the exception names this operation. An index equal to the
    // length passes and appends.
    checkRange(NSMakeRange(atIndex, 0), "insertAttributedString:atIndex:");
    replaceCharactersInRange(NSMakeRange(atIndex, 0), attributedString);
}

void NSMutableAttributedString::appendAttributedString(const NSAttributedString& attributedString)
{
    replaceCharactersInRange(NSMakeRange(length(), 0), attributedString);
}

void NSMutableAttributedString::setAttributedString(const NSAttributedString& attributedString)
{
    replaceCharactersInRange(NSMakeRange(0, length()), attributedString);
}

// Expects a checked range. `change` is called once for each run inside it and returns the run's
// new dictionary; it must not alter the one it is given, which other runs and copies may share.
template <class Change> void NSMutableAttributedString::changeAttributes(NSRange range, Change change)
{
    // Returns before didEdit, so an empty range causes no notification.
    if (range.length == 0)
        return;
    // Splits the runs at both ends, so that each run lies wholly inside or outside the range. One
    // run over 10 characters and the range {3, 4} give runs at 0, 3 and 7, of which only the one
    // at 3 changes. An end at the length of the text needs no split.
    for (NSUInteger boundary : {range.location, NSMaxRange(range)}) {
        if (boundary >= length())
            continue;
        auto run = runAt(boundary);
        if (runs_[run].location != boundary)
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(run) + 1, Run{boundary, runs_[run].attributes});
    }
    for (auto& run : runs_)
        if (run.location >= range.location && run.location < NSMaxRange(range))
            run.attributes = change(run.attributes);
    // Goes over the whole list, since runs anywhere in the range may have become equal, and since
    // a change without effect leaves the splits above to be joined again.
    mergeRuns();
    didEdit();
}

void NSMutableAttributedString::setAttributes(const Ref<NSDictionary>& attributes, NSRange range)
{
    checkRange(range, "setAttributes:range:");
    // One dictionary serves every run in the range, so mergeRuns joins them by pointer alone.
    auto stored = attributes ? std::make_shared<NSDictionary>(attributes->entries()) : noAttributes();
    changeAttributes(range, [&](const Ref<NSDictionary>&) { return stored; });
}

void NSMutableAttributedString::addAttribute(const Ref<NSString>& name, const id& value, NSRange range)
{
    if (!name || !value)
        throw NSException(NSInvalidArgumentException, "addAttribute:value:range: nil attribute name or value");
    addAttributes(NSDictionary::dictionaryWithObjectsAndKeys({{name, value}}), range);
}

void NSMutableAttributedString::addAttributes(const Ref<NSDictionary>& attributes, NSRange range)
{
    checkRange(range, "addAttributes:range:");
    if (!attributes || attributes->count() == 0)
        return;
    changeAttributes(range, [&](const Ref<NSDictionary>& old) -> Ref<NSDictionary> {
        // Works on a mutable copy, because the old dictionary may be shared, and stores a plain
        // dictionary again. For a name that both hold, the new value wins.
        auto changed = old->mutableCopy();
        changed->addEntriesFromDictionary(attributes);
        return std::make_shared<NSDictionary>(changed->entries());
    });
}

void NSMutableAttributedString::removeAttribute(const Ref<NSString>& name, NSRange range)
{
    checkRange(range, "removeAttribute:range:");
    if (!name)
        return;
    changeAttributes(range, [&](const Ref<NSDictionary>& old) -> Ref<NSDictionary> {
        // A run without the name keeps its dictionary, which saves a copy.
        if (!old->objectForKey(name))
            return old;
        auto changed = old->mutableCopy();
        changed->removeObjectForKey(name);
        return std::make_shared<NSDictionary>(changed->entries());
    });
}

void NSTextStorage::didEdit()
{
    // A storage that no shared pointer holds (one on the stack) has no
    // identity an observer could match.
    if (auto self = weak_from_this().lock())
        NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(NSTextStorageDidProcessEditingNotification, self);
}

NSRange NSAttributedString::doubleClickAtIndex(NSUInteger index) const
{
    const auto& characters = string_->characters();
    if (index > characters.size())
        throw NSException(NSRangeException, "doubleClickAtIndex: index " + std::to_string(index) + " beyond the length " + std::to_string(characters.size()));
    if (characters.empty())
        return NSMakeRange(0, 0);
    // An index at the end stands for the last character. This also ensures that a boundary after
    // the index exists for ubrk_following to find.
    index = std::min<NSUInteger>(index, characters.size() - 1);
    struct Close {
        void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
    };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, Close> words;
    // ICU takes the length as a 32-bit signed number. Longer text leaves `words` empty and gets
    // the composed character at the index instead, as it does when ICU cannot open the iterator.
    if (characters.size() <= static_cast<NSUInteger>(INT32_MAX))
        words.reset(ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar*>(characters.data()), static_cast<int32_t>(characters.size()), &status));
    if (!words || U_FAILURE(status))
        return string_->rangeOfComposedCharacterSequenceAtIndex(index);
    // Takes the first boundary after the index, then the one before that. In "ab cd", index 1
    // gives end 2 and start 0, so {0, 2}; index 2, the space, gives {2, 1}.
    const int32_t end = ubrk_following(words.get(), static_cast<int32_t>(index));
    const int32_t start = ubrk_preceding(words.get(), end);
    return NSMakeRange(static_cast<NSUInteger>(start), static_cast<NSUInteger>(end - start));
}
