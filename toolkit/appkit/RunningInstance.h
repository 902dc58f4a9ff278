#pragma once
// One application instance per document: the instance that has a document
// open listens on a socket named after the document's platform path, in a
// folder of the user's own under the root's /tmp, and a later request to
// open that document reaches it there instead of starting another instance.
//
// The folder is the user's alone (0700, not a link), so only the user's own
// processes can reach or impersonate an instance. A request carries the
// document's path, which the instance compares with its own before it takes
// the request.
//
// Every running application listens the same way on a socket named after
// its process, so that one application can ask the others to hide
// (hideOtherApplications:).
//
// Threads: claim and the requests it answers belong to the main thread;
// reach may be called from any thread.

#include "foundation/HostFileSystem.h"
#include "foundation/NSObject.h"
#include "foundation/NSRunLoop.h"

#include <cstddef>
#include <functional>
#include <string>

class NSString;

class RunningInstance : public NSObject {
public:
    // Listens for requests for the document; `onRequest` runs on the main
    // thread for each one. nil when another instance has the document open
    // or no socket can be made. The socket goes when the object does.
    static Ref<RunningInstance> claim(const Ref<NSString>& documentPath, std::function<void()> onRequest);
    // Whether a running instance has the document open and took the request.
    static bool reach(const Ref<NSString>& documentPath);

    // The running application's own socket; `onRequest` runs on the main
    // thread for each request another application sends it.
    static Ref<RunningInstance> claimApplication(std::function<void()> onRequest);
    // Sends every other running application of the user a request; how
    // many took it. Sockets of applications that ended go.
    static std::size_t reachOtherApplications();

    RunningInstance(HostFileSystem::FileDescriptor socket, std::string socketPath, std::string documentPath, std::function<void()> onRequest);
    ~RunningInstance() override;

private:
    static Ref<RunningInstance> claim(const std::string& key, const std::string& socketName, std::function<void()> onRequest);
    static bool reach(const std::string& key, const std::string& socketName);
    void answerRequest();

    HostFileSystem::FileDescriptor socket_;
    std::string socketPath_;
    std::string documentPath_;
    std::function<void()> onRequest_;
    NSRunLoop::InputSourceID source_ = 0;
};
