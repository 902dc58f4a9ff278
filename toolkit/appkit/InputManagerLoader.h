#pragma once
// Input Managers: bundles that the system loads into every application as
// it starts, each from a folder below an InputManagers folder:
//
//   InputManagers/<any name>/Info               LoadBundleOnLaunch, BundleName
//   InputManagers/<any name>/<BundleName>/...   the bundle
//
// Up to NSAppKitVersionNumber 900 the user's (~/Library/InputManagers), the
// computer's (/Library/InputManagers) and the network's
// (/Network/Library/InputManagers) folders count, in that order; a bundle
// found in more than one of them (by its identifier, or by its BundleName
// when it has none) loads from the first. Above 900 only the computer's
// folder counts, and only when it and every folder above it on the platform
// (from "/" down) belong to root and no one else may write them.
//
// Each bundle's executable is loaded as its bundle's code, and its principal
// class is sent "initialize" once, when it answers it. Its bundle object is
// guarded (NSBundle::setGuarded): the strings tables, interface files and
// other resources it reads later are held to the same rules.
//
// What is refused, with one log line and nothing else (the application runs
// as it would without that Input Manager):
// - an InputManagers folder, Input Manager folder, Info file, bundle folder,
//   Contents, Contents/Info.plist, Contents/MacOS or executable that belongs
//   to someone other than the user and root, that everyone may write, or
//   that its group may write when the group is not root's: whoever else may
//   write any of them decides what code the application runs;
// - the same for the folders above an InputManagers folder, up to the home
//   folder for the user's and up to the platform's "/" for the others'
//   (/Library; /Network/Library and /Network). The home folder and "/" are
//   taken where they lead; "/" may belong to the user, as the folder that
//   TOOLKIT_ROOT names in a test does. What lies above either is not the
//   loader's to judge;
// - an InputManagers folder or a folder between it and the home folder or
//   "/" that is a symbolic link, and any of the items inside the
//   InputManagers folder above that is one, wherever it points;
// - a BundleName or executable name that is not a single name inside its
//   folder;
// - the damaged: an Info that is not a property list, a missing bundle,
//   Info.plist or executable, an executable that the dynamic loader
//   refuses, a principal class that is not there, an "initialize" that
//   raises.
// A copy that is refused or damaged does not keep a later folder's copy of
// the same bundle from loading. Folders that do not exist, entries that are
// not folders, hidden entries and Input Managers that do not ask to be
// loaded on launch are passed over in silence.

// Called once, on the main thread, as the shared application is made and
// before the main menu exists; raises NSInternalInconsistencyException on
// another thread.
void loadInputManagers();
