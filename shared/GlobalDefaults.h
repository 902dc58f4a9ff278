#pragma once
// The one write of the system's settings into the global defaults domain,
// shared by every class that offers writeToGlobalDomain:forKey:.

#include "foundation/NSObject.h"

class NSString;

// Stores `value` under `forKey` in NSGlobalDomain and flushes it to disk at
// once; every other key of the domain, other programs' included, is kept.
// Reports nothing: a write that cannot be carried out goes unnoticed. A nil
// value or key raises NSInvalidArgumentException, as storing nil does
// everywhere in the toolkit.
void writeToGlobalDomain(const id& value, const Ref<NSString>& forKey);
