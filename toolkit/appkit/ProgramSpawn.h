#pragma once
// What the toolkit's posix_spawn calls share: the file actions and
// attributes owned for the call's length, and the signal state a new
// program expects whatever its parent did: nothing blocked, SIGPIPE back to
// its default.

#include <spawn.h>

struct SpawnActions {
    SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t actions;
};

struct SpawnAttributes {
    // `flags` are added to those that set the signal state.
    explicit SpawnAttributes(short flags = 0);
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t attributes;
};
