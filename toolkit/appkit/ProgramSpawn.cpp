/*
 * Prepares posix_spawn attributes that give a child an empty signal mask and the default SIGPIPE
 * action.
 */
#include "appkit/ProgramSpawn.h"

#include <csignal>

SpawnAttributes::SpawnAttributes(short flags)
{
    ::posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec unless reset.
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}
