/*
 * Keeps a stack of GTK dialogs in step with the toolkit's modal sessions. A begin notification has
 * the current session's JSON description read and pushes the Dialog subclass that its "kind"
 * selects; an end notification dismisses and pops the top one. A click travels the other way:
 * GTK's response signal queues a block on the main run loop, the block calls the subclass's
 * respond(), and that hands a JSON reply to the session through answer(). A reply does not itself
 * close the dialog, which stays until its session ends, so a refused file choice or password can
 * be explained in place and tried again. startModalDialogs() has to run first, as it installs the
 * two observers.
 */
#include "gtk/ModalDialogs.h"

#include "appkit/ModalSession.h"
#include "appkit/NSApplication.h"
#include "appkit/NSPrintPanel.h"
#include "appkit/NSWindow.h"
#include "appkit/TextPagination.h"
#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"
#include "foundation/NSLog.h"
#include "foundation/NSNotification.h"
#include "foundation/NSPathUtilities.h"
#include "foundation/NSRunLoop.h"
#include "gtk/GtkPresenter.h"
#include "gtk/PresenterSupport.h"

#include <gtk/gtkunixprint.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;


// Lets unique_ptr release memory that GLib allocated, which has to go back through g_free and not
// delete: file names, a URI and an array of page ranges.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// The key window comes first, with the main window in its stead. Null where no presenter runs, no
// such window exists or it has no widget; the dialog then shows without a parent.
GtkWindow* parentWindow()
{
    auto presenter = GtkPresenter::running();
    auto application = NSApplication::sharedApplication();
    auto window = application->keyWindow() ? application->keyWindow() : application->mainWindow();
    GtkWidget* widget = presenter && window ? presenter->windowWidget(window) : nullptr;
    return widget ? GTK_WINDOW(gtk_widget_get_toplevel(widget)) : nullptr;
}

// A missing key and a value that is not a string both give the empty string, so callers need to
// test for nothing else. contains() has to come first: operator[] on a const json must not be
// asked for an absent key.
std::string text(const json& description, const char* key) { return description.contains(key) && description[key].is_string() ? description[key].get<std::string>() : std::string(); }

// A session's dialog. It answers only while its session is the one that
// waits; it goes when its session ends.
class Dialog : public std::enable_shared_from_this<Dialog> {
public:
    explicit Dialog(ModalSession& session) : session_(&session) {}
    // The subclass part is already gone here, so this reaches Dialog's own dismiss(). It does
    // nothing to the widget if the session's end has dismissed it before.
    virtual ~Dialog() { dismiss(); }
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const ModalSession* session() const { return session_; }
    GtkWidget* widget() const { return widget_; }

    virtual void dismiss()
    {
        if (GtkWidget* widget = std::exchange(widget_, nullptr)) {
            // The handlers carry a raw pointer to this object, so they go before the widget is
            // destroyed.
            g_signal_handlers_disconnect_by_data(widget, this);
            gtk_widget_destroy(widget);
        }
        // The object can live on past this call while a queued block holds it; answer() then finds
        // no session and refuses.
        session_ = nullptr;
    }

protected:
    // Shows the dialog, modal over the application's window, its
    // responses going to respond() from the main loop. Closing it by the
    // window manager is a response (GTK_RESPONSE_DELETE_EVENT) that leaves
    // it in place until its session ends.
    void show(GtkWidget* widget)
    {
        widget_ = widget;
        gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
        if (GtkWindow* parent = parentWindow())
            gtk_window_set_transient_for(GTK_WINDOW(widget), parent);
        // GtkDialog would let the window be destroyed after a close request. TRUE stops that, so
        // widget_ stays valid until dismiss().
        g_signal_connect(widget, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }), this);
        // show() runs inside the subclasses' constructors, where weak_from_this() is still empty,
        // so the handler gets the raw pointer and takes the weak one when the signal fires. The
        // block may run after the session ended: it then finds the dialog gone or without a
        // widget, and drops the response.
        g_signal_connect(widget, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer dialog) {
            performUserAction([weak = static_cast<Dialog*>(dialog)->weak_from_this(), response] {
                if (auto shown = weak.lock(); shown && shown->widget_)
                    shown->respond(response);
            });
        }), this);
        gtk_widget_show_all(widget);
        gtk_window_present(GTK_WINDOW(widget));
    }

    // Runs from the main run loop, while widget_ is set. The response is an id the subclass gave a
    // button or one of GTK's own negative codes.
    virtual void respond(gint response) = 0;

    // Hands the answer to the session while it waits; the reason it was
    // refused, if it was.
    std::optional<std::string> answer(const std::string& answer)
    {
        // A session beneath a nested one is not the current one, so a dialog covered by another is
        // refused here and cannot answer out of turn.
        if (!session_ || ModalSession::current() != session_)
            return "the session no longer waits";
        return session_->answer(answer);
    }

    // A line under the dialog's content that says why an answer was not
    // taken.
    GtkWidget* makeRefusalLabel()
    {
        // The container it is added to owns the label. In a dialog that never makes one the
        // pointer stays null, and showRefusal() does nothing.
        refusal_ = gtk_label_new(nullptr);
        gtk_label_set_line_wrap(GTK_LABEL(refusal_), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(refusal_), 60);
        return refusal_;
    }
    void showRefusal(const std::string& reason)
    {
        if (refusal_)
            gtk_label_set_text(GTK_LABEL(refusal_), reason.c_str());
    }

    // Borrowed from the toolkit, and cleared by dismiss() when the session ends.
    ModalSession* session_;
    GtkWidget* widget_ = nullptr;

private:
    GtkWidget* refusal_ = nullptr;
};

// A session of a kind that has no dialog here: the channel answers it.
class Unshown final : public Dialog {
public:
    using Dialog::Dialog;

private:
    // There is no widget, so no response arrives. The object still takes its place in the stack,
    // so that the end of its session pops this entry and not the dialog of the session around it.
    void respond(gint) override {}
};

class AlertDialog final : public Dialog {
public:
    AlertDialog(ModalSession& session, const json& description) : Dialog(session)
    {
        // Entries that are not strings are skipped, and a list left empty gets "OK". buttons_
        // therefore holds at least one title, which respond() relies on when it falls back to
        // index 0.
        for (const auto& button : description.value("buttons", json::array()))
            if (button.is_string())
                buttons_.push_back(button.get<std::string>());
        if (buttons_.empty())
            buttons_.push_back("OK");
        // Both texts go in through "%s", so a percent sign in a title or message is shown as it is
        // and not read as a format.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", text(description, "title").c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text(description, "message").c_str());
        // As the platform sets them out: the default rightmost, the
        // alternate to its left, the other one leftmost.
        for (std::size_t index = buttons_.size(); index-- > 0;)
            gtk_dialog_add_button(GTK_DIALOG(dialog), buttons_[index].c_str(), static_cast<gint>(index));
        // A button's response id is its index in buttons_. For "Save", "Cancel", "Don't Save" the
        // loop adds 2, 1, 0, which puts "Save" last, on the right, with id 0.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
        show(dialog);
        gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0));
    }

private:
    void respond(gint response) override
    {
        // GTK's own codes are negative, so a closed window (GTK_RESPONSE_DELETE_EVENT) fails the
        // range test and falls to the search for a button titled exactly "Cancel". Where there is
        // none, index 0 stands.
        std::size_t pressed = 0;
        if (response >= 0 && static_cast<std::size_t>(response) < buttons_.size())
            pressed = static_cast<std::size_t>(response);
        else if (auto cancel = std::find(buttons_.begin(), buttons_.end(), "Cancel"); cancel != buttons_.end())
            pressed = static_cast<std::size_t>(cancel - buttons_.begin());
        answer(json{{"button", buttons_[pressed]}}.dump());
    }

    std::vector<std::string> buttons_;
};

class OpenDialog final : public Dialog {
public:
    OpenDialog(ModalSession& session, const json& description) : Dialog(session)
    {
        const bool folders = description.value("canChooseDirectories", false);
        const bool files = description.value("canChooseFiles", true);
        // GTK's chooser takes files or folders, not both at once. Folders are chosen only when
        // files are ruled out: a description that allows both gets the file chooser, and so does
        // one that names neither.
        const auto action = folders && !files ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkWidget* dialog = gtk_file_chooser_dialog_new("Open", nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
            action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Choose" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_file_chooser_set_select_multiple(chooser, description.value("allowsMultipleSelection", false));
        const auto directory = text(description, "directory");
        // The description speaks in platform paths and GTK browses the host's folders, so the
        // start is translated first. Without a directory it is the user's home.
        const auto start = HostFileSystem::hostPath(directory.empty() ? NSHomeDirectory()->UTF8String() : directory);
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
        // Puts the platform's root in the chooser's sidebar, as files outside it are refused. The
        // null error argument lets a failure pass: the dialog works without the shortcut.
        gtk_file_chooser_add_shortcut_folder(chooser, HostFileSystem::hostPath(std::string("/")).c_str(), nullptr);
        if (const auto file = text(description, "file"); !file.empty())
            gtk_file_chooser_select_filename(chooser, (std::filesystem::path(start) / file).c_str());
        if (description.contains("types") && description["types"].is_array()) {
            // The filter starts as a floating reference that the chooser takes over, so nothing is
            // released here. A type is an extension without its dot: "txt" becomes the pattern
            // "*.txt".
            GtkFileFilter* filter = gtk_file_filter_new();
            for (const auto& type : description["types"])
                if (type.is_string())
                    gtk_file_filter_add_pattern(filter, ("*." + type.get<std::string>()).c_str());
            gtk_file_chooser_set_filter(chooser, filter);
        }
        gtk_file_chooser_set_extra_widget(chooser, makeRefusalLabel());
        show(dialog);
    }

private:
    void respond(gint response) override
    {
        // Whatever is not the accept button counts as cancelling, a closed window and Escape
        // included.
        if (response != GTK_RESPONSE_ACCEPT) {
            answer(R"({"cancel": true})");
            return;
        }
        json paths = json::array();
        GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(widget_));
        // The first name outside the root, for the message. The loop goes on after finding it,
        // because each name still has to be freed.
        std::optional<std::string> outside;
        for (GSList* item = chosen; item; item = item->next) {
            // The list and the names in it belong to the caller: this takes the names one by one,
            // and g_slist_free() afterwards takes just the links.
            std::unique_ptr<gchar, GFree> host(static_cast<gchar*>(item->data));
            if (auto platform = HostFileSystem::platformPath(host.get()))
                paths.push_back(*platform);
            else if (!outside)
                outside = host.get();
        }
        g_slist_free(chosen);
        // One file outside the root turns down the whole choice. Nothing is answered, so the
        // dialog stays and the user can choose again.
        if (outside) {
            showRefusal(*outside + " lies outside the platform's root, " + HostFileSystem::root());
            return;
        }
        if (paths.empty())
            return;
        // The reply's shape depends on the count: one file gives {"path": "/a"}, two give
        // {"paths": ["/a", "/b"]}.
        const auto refusal = answer(paths.size() == 1 ? json{{"path", paths[0]}}.dump() : json{{"paths", paths}}.dump());
        if (refusal)
            showRefusal(*refusal);
    }
};

// The session is not answered when the user presses Print. respond() draws the pages on a print
// job, hides the dialog and sends the job; "printed" or "cancel" follows once the job reports back
// through sent() or failed().
class PrintDialog final : public Dialog {
public:
    PrintDialog(ModalSession& session, const json& description) : Dialog(session)
    {
        // With no pages waiting, no widget is made. The object then just holds its session's place
        // in the stack.
        const TextPagination* pages = NSPrintPanel::waitingPages();
        if (!pages)
            return;
        paperSize_ = pages->paperSize();
        GtkWidget* dialog = gtk_print_unix_dialog_new("Print", nullptr);
        GtkPrintUnixDialog* printDialog = GTK_PRINT_UNIX_DIALOG(dialog);
        GObjectRef<GtkPrintSettings> settings(gtk_print_settings_new());
        // Where CUPS lists no printer, printing to a file is what there is.
        if (description.value("printers", json::array()).empty())
            gtk_print_settings_set_printer(settings.get(), "Print to File");
        else if (description.contains("defaultPrinter") && description["defaultPrinter"].is_string())
            gtk_print_settings_set_printer(settings.get(), description["defaultPrinter"].get<std::string>().c_str());
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, outputURI().c_str());
        gtk_print_unix_dialog_set_settings(printDialog, settings.get());
        // The dialog takes references of its own, so the settings and this temporary page setup
        // may be released here.
        gtk_print_unix_dialog_set_page_setup(printDialog, pageSetup(text(description, "paper")).get());
        // Tells GTK that PDF can be produced. Copies, scaling and page order are not claimed,
        // since respond() draws each chosen page once and in order.
        gtk_print_unix_dialog_set_manual_capabilities(printDialog, GTK_PRINT_CAPABILITY_GENERATE_PDF);
        gtk_print_unix_dialog_set_embed_page_setup(printDialog, FALSE);
        show(dialog);
        // The pages are the toolkit's; GTK has no preview of them to show.
        if (GtkWidget* preview = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY))
            gtk_widget_hide(preview);
    }

private:
    // The main window's title names the document, as a print job and as a
    // file name.
    static std::string documentTitle()
    {
        auto window = NSApplication::sharedApplication()->mainWindow();
        auto title = window && window->title() && window->title()->length() ? window->title()->UTF8String() : std::string("Untitled");
        // A slash would split the name into folders in outputURI(): "Notes 1/2" becomes "Notes
        // 1-2".
        std::replace(title.begin(), title.end(), '/', '-');
        return title;
    }

    // The sheet the pages are laid out on, with no margins: the page
    // drawing places the text within the print info's own.
    GObjectRef<GtkPageSetup> pageSetup(const std::string& paperName) const
    {
        GObjectRef<GtkPageSetup> setup(gtk_page_setup_new());
        GtkPaperSize* paper = gtk_paper_size_new_custom("toolkit", paperName.empty() ? "Custom" : paperName.c_str(), paperSize_.width, paperSize_.height, GTK_UNIT_POINTS);
        gtk_page_setup_set_paper_size(setup.get(), paper);
        // The page setup keeps a copy of the paper size, so this one is freed.
        gtk_paper_size_free(paper);
        gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
        for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin})
            set(setup.get(), 0, GTK_UNIT_POINTS);
        return setup;
    }

    // "Print to File" proposes the document's title on the user's desktop
    // (their home where there is none).
    static std::string outputURI()
    {
        std::filesystem::path folder = HostFileSystem::hostPath(NSHomeDirectory()->UTF8String());
        if (std::filesystem::is_directory(folder / "Desktop"))
            folder /= "Desktop";
        std::unique_ptr<gchar, GFree> uri(g_filename_to_uri((folder / (documentTitle() + ".pdf")).c_str(), nullptr, nullptr));
        // The conversion gives null when the path cannot be made a URI; the empty string stands
        // for that.
        return uri ? uri.get() : std::string();
    }

    void respond(gint response) override
    {
        // Once there is a job, later responses are ignored, as a second one would print the
        // document again. GTK_RESPONSE_APPLY is the preview button, which the constructor hides.
        if (job_ || response == GTK_RESPONSE_APPLY)
            return;
        if (response != GTK_RESPONSE_OK) {
            answer(R"({"cancel": true})");
            return;
        }
        GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(widget_);
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        if (!printer)
            return;
        GObjectRef<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(dialog));
        job_.reset(gtk_print_job_new(documentTitle().c_str(), printer, settings.get(), gtk_print_unix_dialog_get_page_setup(dialog)));
        GError* error = nullptr;
        cairo_surface_t* surface = gtk_print_job_get_surface(job_.get(), &error);
        if (!surface) {
            // failed() takes the error over and frees it.
            failed(error);
            return;
        }
        // The job's surface is the sheet, in points from its top left:
        // the pages are drawn as for the toolkit's own PDF, each chosen one
        // on a sheet of its own.
        const TextPagination* pages = NSPrintPanel::waitingPages();
        {
            // The inner block ends the drawing context before the surface is finished below, so
            // nothing draws on a finished surface.
            std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cairo(cairo_create(surface), &cairo_destroy);
            for (std::size_t page = 0; pages && page < pages->pages().size(); ++page)
                if (chosen(settings.get(), page)) {
                    pages->drawPage(cairo.get(), page);
                    cairo_show_page(cairo.get());
                }
        }
        // Writes out what is left of the drawing. It has to come before the send, which passes on
        // what was written.
        cairo_surface_finish(surface);
        gtk_widget_hide(widget_);
        // Sending goes on from the main loop's passes; the session waits.
        // The job may outlive the dialog, which the session's end takes.
        gtk_print_job_send(job_.get(), +[](GtkPrintJob*, gpointer weak, const GError* error) {
            // The callback's data is a weak_ptr on the heap, deleted by the function passed last.
            // It was made from this PrintDialog, which is why the cast down holds.
            if (auto shown = static_cast<std::weak_ptr<Dialog>*>(weak)->lock())
                static_cast<PrintDialog&>(*shown).sent(error);
        }, new std::weak_ptr<Dialog>(weak_from_this()), +[](gpointer weak) { delete static_cast<std::weak_ptr<Dialog>*>(weak); });
    }

    // Whether the user's choice of pages holds the page.
    static bool chosen(GtkPrintSettings* settings, std::size_t page)
    {
        // Any choice but explicit ranges prints every page.
        if (gtk_print_settings_get_print_pages(settings) != GTK_PRINT_PAGES_RANGES)
            return true;
        // GTK's ranges count from zero and include both ends: pages 2-3 in the dialog arrive as
        // start 1 and end 2, which match the indexes 1 and 2.
        gint count = 0;
        std::unique_ptr<GtkPageRange, GFree> ranges(gtk_print_settings_get_page_ranges(settings, &count));
        for (gint at = 0; at < count; ++at)
            if (static_cast<gint>(page) >= ranges.get()[at].start && static_cast<gint>(page) <= ranges.get()[at].end)
                return true;
        return false;
    }

    void sent(const GError* error)
    {
        if (error) {
            // The error belongs to the job and failed() frees what it is given, so it gets a copy.
            failed(g_error_copy(error));
            return;
        }
        // Queued, because the job calls back from within GTK and the answer may end the session,
        // which destroys the dialog.
        performUserAction([weak = weak_from_this()] {
            if (auto shown = weak.lock())
                static_cast<PrintDialog&>(*shown).answer(R"({"printed": true})");
        });
    }

    // Takes ownership of the error, which may be null. The session is answered as cancelled, so
    // that it does not go on waiting for a job that will not arrive.
    void failed(GError* error)
    {
        NSLog("Print: GTK could not print the document: %@", NSString::fromUTF8(error ? error->message : "no reason given"));
        if (error)
            g_error_free(error);
        performUserAction([weak = weak_from_this()] {
            if (auto shown = weak.lock())
                static_cast<PrintDialog&>(*shown).answer(R"({"cancel": true})");
        });
    }

    NSSize paperSize_{};
    GObjectRef<GtkPrintJob> job_;
};

// The JSON text of a string, built in place so that no copy of a password
// is left behind in memory that is freed unwiped.
void appendQuoted(std::string& out, const char* text)
{
    out += '"';
    for (const char* at = text; *at; ++at) {
        const auto character = static_cast<unsigned char>(*at);
        if (character == '"' || character == '\\') {
            out += '\\';
            out += static_cast<char>(character);
        } else if (character < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[character >> 4];
            out += hex[character & 15];
        } else {
            out += static_cast<char>(character);
        }
    }
    out += '"';
}

class PasswordDialog final : public Dialog {
public:
    PasswordDialog(ModalSession& session, const json& description) : Dialog(session)
    {
        GtkWidget* dialog = gtk_dialog_new_with_buttons("Authenticate", nullptr, GTK_DIALOG_MODAL, "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
        gtk_container_set_border_width(GTK_CONTAINER(box), 12);
        const auto prompt = "An application needs an administrator's password to make changes (" + text(description, "right") + ").\nUser: " + text(description, "user");
        GtkWidget* label = gtk_label_new(prompt.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        entry_ = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(entry_), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(entry_), GTK_INPUT_PURPOSE_PASSWORD);
        // Return in the entry then presses the default button, set to OK above.
        gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
        gtk_container_add(GTK_CONTAINER(box), label);
        gtk_container_add(GTK_CONTAINER(box), entry_);
        gtk_container_add(GTK_CONTAINER(box), makeRefusalLabel());
        gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box);
        show(dialog);
        gtk_widget_grab_focus(entry_);
    }

private:
    void respond(gint response) override
    {
        if (response != GTK_RESPONSE_OK) {
            answer(R"({"cancel": true})");
            return;
        }
        // Points into the entry's own buffer, so it is used up before the entry is emptied below.
        const char* typed = gtk_entry_get_text(GTK_ENTRY(entry_));
        std::string reply;
        reply.reserve(16 + 6 * std::strlen(typed));
        reply += R"({"password": )";
        appendQuoted(reply, typed);
        reply += '}';
        // The entry's buffer wipes the text it lets go.
        gtk_entry_set_text(GTK_ENTRY(entry_), "");
        const auto refusal = answer(reply);
        ::explicit_bzero(reply.data(), reply.size());
        // The answer may bring the end of the session, and dismiss() with it, before it returns.
        // widget_ is then null, and the label and the entry are gone.
        if (refusal && widget_) {
            showRefusal(*refusal);
            gtk_widget_grab_focus(entry_);
        }
    }

    GtkWidget* entry_ = nullptr;
};

struct Dialogs {
    // Innermost last, one per session that began.
    std::vector<std::shared_ptr<Dialog>> shown;

    void sessionBegan()
    {
        ModalSession* session = ModalSession::current();
        // startModalDialogs() also looks for a session itself, so the same one could come twice.
        // Comparing with the top is enough, as the current session is the innermost.
        if (!session || (!shown.empty() && shown.back()->session() == session))
            return;
        // With exceptions off, text that is not JSON parses to a value that is no object; its kind
        // is then empty and the session gets an Unshown.
        const auto description = json::parse(session->description(), nullptr, false);
        const auto kind = description.is_object() ? text(description, "kind") : std::string();
        if (kind == "alert")
            shown.push_back(std::make_shared<AlertDialog>(*session, description));
        else if (kind == "open")
            shown.push_back(std::make_shared<OpenDialog>(*session, description));
        else if (kind == "print")
            shown.push_back(std::make_shared<PrintDialog>(*session, description));
        else if (kind == "password")
            shown.push_back(std::make_shared<PasswordDialog>(*session, description));
        else
            shown.push_back(std::make_shared<Unshown>(*session));
    }

    // Sessions end innermost first.
    void sessionEnded()
    {
        // Empty when a session ends whose beginning was not seen here.
        if (shown.empty())
            return;
        // Dismissed explicitly and not just popped: when the end comes out of a dialog's own
        // answer(), the running block still holds the object, and popping alone would leave the
        // widget up until that block is done.
        shown.back()->dismiss();
        shown.pop_back();
    }
};

// The dialogs may outlive GTK at exit: they are never destroyed.
Dialogs& dialogs()
{
    static Immortal<Dialogs> shared;
    return *shared;
}

} // namespace

// To be called once. A second pair of observers would make each session's end pop two dialogs, the
// second of them belonging to a session that still waits.
void startModalDialogs()
{
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserverForName(ToolkitModalSessionDidBeginNotification, nullptr, [](const Ref<NSNotification>&) { dialogs().sessionBegan(); });
    center->addObserverForName(ToolkitModalSessionDidEndNotification, nullptr, [](const Ref<NSNotification>&) { dialogs().sessionEnded(); });
    // One that began before the presenter started.
    dialogs().sessionBegan();
}

// Also null while the innermost session has an entry without a widget, such as an Unshown.
GtkWidget* currentModalDialog()
{
    const auto& shown = dialogs().shown;
    return shown.empty() ? nullptr : shown.back()->widget();
}
