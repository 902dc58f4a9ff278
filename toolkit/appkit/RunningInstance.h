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
// Threads: claim and the requests it answers belong to the main thread;
// reach may be called from any thread.

#include "foundation/HostFileSystem.h"
#include "foundation/NSObject.h"
#include "foundation/NSRunLoop.h"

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

    RunningInstance(HostFileSystem::FileDescriptor socket, std::string socketPath, std::string documentPath, std::function<void()> onRequest);
    ~RunningInstance() override;

private:
    void answerRequest();

    HostFileSystem::FileDescriptor socket_;
    std::string socketPath_;
    std::string documentPath_;
    std::function<void()> onRequest_;
    NSRunLoop::InputSourceID source_ = 0;
};
