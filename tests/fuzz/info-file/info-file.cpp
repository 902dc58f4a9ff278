// The Info file of an Input Manager in the user's InputManagers folder, as
// every application reads it at launch. The bundle it may name is there but
// has no executable, so nothing is ever loaded.
#include "appkit/InputManagerLoader.h"

#include "FuzzRoot.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace {

struct InputManagerRoot {
    InputManagerRoot()
    {
        auto bundle = root.host("/Users/ann/Library/InputManagers/Fuzzed/Fuzzed.bundle/Contents");
        std::filesystem::create_directories(bundle / "MacOS");
        std::ofstream(bundle / "Info.plist") << "{ CFBundleExecutable = Fuzzed; NSPrincipalClass = Fuzzed; CFBundleIdentifier = org.example.fuzzed; }";
    }
    FuzzRoot root;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const InputManagerRoot inputManager;
    std::ofstream(inputManager.root.host("/Users/ann/Library/InputManagers/Fuzzed/Info"), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    loadInputManagers();
    return 0;
}
