#pragma once
// The running process as the platform describes it: its name, identifier,
// arguments and environment.

#include "foundation/NSObject.h"

class NSArray;
class NSDictionary;
class NSString;

class NSProcessInfo : public NSObject {
public:
    NSProcessInfo();
    static Ref<NSProcessInfo> processInfo();

    // The executable's file name ("TextEdit"): a copy of an application's
    // executable renamed "Safari" is Safari. Read once, as the platform does.
    Ref<NSString> processName() const { return processName_; }
    int processIdentifier() const;
    // The variables as they are now, each NAME=VALUE as a string pair.
    Ref<NSDictionary> environment() const;
    // The command line as the process was started, the program first.
    Ref<NSArray> arguments() const { return arguments_; }

private:
    Ref<NSArray> arguments_;
    Ref<NSString> processName_;
};
