#pragma once
// Everything of the foundation layer, for sources that use much of it.

#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSDate.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSException.h"
#include "foundation/NSLog.h"
#include "foundation/NSNotification.h"
#include "foundation/NSNumber.h"
#include "foundation/NSObject.h"
#include "foundation/NSPathUtilities.h"
#include "foundation/NSProcessInfo.h"
#include "foundation/NSRange.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSString.h"
#include "foundation/NSThread.h"
#include "foundation/NSTimer.h"
