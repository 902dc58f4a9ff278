#pragma once
// The version of the toolkit an application runs on, as the platform's
// NSAppKitVersionNumber. Code that must behave as it would on an older
// system (the font manager's collection calls, the loading of Input
// Managers) asks for it.

// Mac OS X 10.3 is 743, 10.4 is 824.
inline constexpr double NSAppKitVersionNumber10_3 = 743.0;
inline constexpr double NSAppKitVersionNumber10_4 = 824.0;

// TOOLKIT_APPKIT_VERSION read afresh at each call, so that one test program
// can run as several systems; without it, or when it is not a number, 824.0.
double NSAppKitVersionNumber();
