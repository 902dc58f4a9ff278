#pragma once
// One defaults domain on disk: an XML property list in ~/Library/Preferences
// that many processes read at once and that writers replace whole, one at a
// time, under a lock file beside it. Readers take no lock: a writer renames a
// complete new file into place, so a reader sees the old contents or the new.

#include "foundation/NSObject.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class NSMutableDictionary;

class PreferencesFile {
public:
    // Enough of stat to tell that a writer has replaced the file since it was
    // last read; every write makes a new file, so the inode changes with it.
    struct Identity {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };

    struct Contents {
        // Never nil: empty when the file is absent or damaged.
        Ref<NSMutableDictionary> dictionary;
        Identity identity;
        // Present, but not a property list with a dictionary at its root.
        bool damaged = false;
    };

    // `hostPath` is already mapped through the toolkit's root.
    explicit PreferencesFile(std::string hostPath) : path_(std::move(hostPath)) {}

    const std::string& path() const { return path_; }
    Identity identity() const;
    Contents read() const;

    // Under the lock: reads the file afresh and hands a copy of its
    // dictionary to `change`, which edits it and answers whether to store it.
    // A stored result replaces the file atomically and durably; a damaged
    // file is first renamed to "<name>.damaged-<UTC time>" so that the
    // user's data is never silently overwritten. `startEmpty` ignores what
    // is stored. Gives what is on disk afterwards (the fresh reading when
    // `change` declined), or nothing when the lock could not be taken or
    // nothing could be stored.
    std::optional<Contents> update(const std::function<bool(NSMutableDictionary&)>& change, bool startEmpty = false) const;
    // Deletes the file under the lock (a damaged one is moved aside as
    // above); true when it is gone.
    bool remove() const;

private:
    std::string path_;
};
