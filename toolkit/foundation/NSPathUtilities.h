#pragma once
// The user's home folder and name.

#include "foundation/NSObject.h"

class NSString;

// The HOME variable: a platform path, mapped to the host through
// TOOLKIT_ROOT like every other. Without HOME, the account's home folder.
Ref<NSString> NSHomeDirectory();
// The login name of the account the process runs as.
Ref<NSString> NSUserName();
