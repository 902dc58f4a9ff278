#pragma once
// The one write of the system's settings into the global defaults domain,
// shared by every class that offers writeToGlobalDomain:forKey:.

#include "foundation/NSObject.h"

class NSString;

void writeToGlobalDomain(const id& value, const Ref<NSString>& forKey);
