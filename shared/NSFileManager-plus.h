#pragma once
// An addition to the file manager: makes sure a folder exists before files
// are written into it, creating every missing folder on the way down from
// the nearest one that exists. Whatever file manager it is sent to, it works
// through the default one:
//
//   createWritableDirectory(NSFileManager::defaultManager(), cacheFolder)

#include "foundation/NSFileManager.h"

// YES when nothing is missing any more; NO when a missing folder could not
// be made (the folders made before it stay).
bool createWritableDirectory(const Ref<NSFileManager>& receiver, const Ref<NSString>& path);
