// TextEdit: a small text editor on the toolkit, with one untitled document
// window whose text view edits text in the user's font at 12 points. Its
// menus come from its main interface file, MainMenu.

#include "appkit/NSApplication.h"
#include "appkit/NSFont.h"
#include "appkit/NSTextView.h"
#include "appkit/NSView.h"
#include "appkit/NSWindow.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

namespace {

class TextEditDelegate : public NSObject {
public:
    // The untitled document, as the platform's TextEdit opens one once it
    // has launched.
    void applicationDidFinishLaunching()
    {
        const auto frame = NSMakeRect(0, 0, 600, 400);
        document_ = std::make_shared<NSWindow>(frame);
        document_->setTitle("Untitled"_ns);
        auto content = std::make_shared<NSView>(frame);
        document_->setContentView(content);
        auto text = std::make_shared<NSTextView>(frame);
        text->setFont(NSFont::userFontOfSize(12));
        content->addSubview(text);
        document_->makeFirstResponder(text);
        document_->makeKeyAndOrderFront(nullptr);
    }

private:
    Ref<NSWindow> document_;
};

const auto delegateRegistration = registerClass<TextEditDelegate>("TextEditDelegate", "")
    .instanceMethod<TextEditDelegate>("applicationDidFinishLaunching:", [](TextEditDelegate& delegate, const id&) { delegate.applicationDidFinishLaunching(); })
    // There is no menu bar without a window on this desktop: with its one
    // document closed, nothing would be left to quit it with.
    .instanceMethod<TextEditDelegate>("applicationShouldTerminateAfterLastWindowClosed:", [](TextEditDelegate&, const id&) -> id { return NSNumber::numberWithBool(true); });

} // namespace

int main(int argc, const char* argv[])
{
    // The application does not retain its delegate.
    static const auto delegate = std::make_shared<TextEditDelegate>();
    NSApplication::sharedApplication()->setDelegate(delegate);
    return NSApplicationMain(argc, argv);
}
