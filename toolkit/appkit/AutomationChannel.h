#pragma once
// The headless presenter: with TOOLKIT_AUTOMATION=1 the application takes
// one command per line on standard input and answers each with one JSON
// line on standard output. Commands are read by an input source of the main
// run loop, so they run on the main thread between other main-thread work,
// never at the same time as it. A command that cannot be carried out
// answers {"error": "..."} and changes nothing; the end of the input
// terminates the application, once the commands read before it are
// answered.
//
//   menus               {"menus": [item, ...]} for the main menu's items, or
//                       {"menus": null}; an item is {"title", "separator",
//                       "enabled", "image": [w, h] or null,
//                       "representedObject", "action" (the selector or
//                       null), "submenu": [item, ...] or null}; a represented
//                       object that is not a string is given by its
//                       description; "enabled" is whether the item can be
//                       chosen now (NSMenu::isItemEnabled), which asks its
//                       receiver's validateMenuItem: afresh at each listing
//   choose PATH         performs an item; PATH is a JSON list of titles or
//                       indexes from the menu bar down: {"ok": true}. An item
//                       that terminates the application answers before the
//                       process ends; one that is not enabled (as menus
//                       gives it) is refused and nothing is performed
//   text                the main window's text view: {"string",
//                       "selectedRange": [location, length] (location null
//                       for no selection), "runs": [{"location", "length",
//                       "font", "size"}], "typingFont": {"font", "size"} or
//                       null}
//   select LOC LENGTH   sets that view's selection: {"ok": true}
//   type JSON-STRING    inserts the text as typed (insertText:): {"ok": true}
//   selectedFont        the font manager's: {"font", "size"} or null
//   windows             {"windows": [window, ...]}: the windows on screen,
//                       front to back, as the application lists them (a
//                       window ordered out is not there); a window is
//                       {"number", "title", "class", "visible", "key",
//                       "frame": [x, y, w, h], "drawer": {"state", "edge",
//                       "views"} for its first drawer or null, "views"}.
//                       "views" lists every view below the content view (a
//                       drawer's: below its content view), each before its
//                       own subviews; a view is {"id" (its Id in the
//                       interface file, or null), "class", "title" (a
//                       button's), "frame", "enabled" (a control's),
//                       "hidden", "state" (a button's), "value" (a
//                       control's string value; null for a secure text
//                       field, whose text is never shown), "tag", "action"
//                       (a control's selector, or null), "cells" (a
//                       matrix's: [{"title", "tag", "enabled", "state"}]),
//                       "selectedTag" (a matrix's), "text" (a text view's,
//                       as the text command gives it)}; what a view does
//                       not have is null
//   click WINDOW ID [TAG]
//                       presses the button or check box with that id in the
//                       window with that number, or, given the tag of one
//                       of its cells, selects that cell of a matrix, as a
//                       click does, which sends the action: {"ok": true}. A
//                       control that is hidden (or within a hidden view),
//                       disabled, in a closed drawer, or a disabled cell is
//                       refused. The command answers once the action is done
//                       (after a modal session that it runs)
//   set WINDOW ID JSON-STRING
//                       types the text into that editable text field and
//                       ends editing, which sends the action: {"ok": true};
//                       refused as click refuses
//   layout WINDOW ID    that text view's lines, laid out in its width (a
//                       text view in a scroll view in the scroll view's):
//                       {"width", "lines": [{"location", "length", "y",
//                       "fragments": [{"location", "length", "x"}]}]}, a
//                       line's top y downwards from the top of the text, its
//                       fragments in visual order, left to right
//   modal               the innermost modal session waiting for an answer:
//                       {"modal": description} or {"modal": null}; an
//                       alert is {"kind": "alert", "title", "message",
//                       "buttons": [default, alternate, other, those
//                       present]}, the print panel {"kind": "print",
//                       "printers": [name, ...], "defaultPrinter",
//                       "paper", "pages"}, the open panel {"kind": "open",
//                       "directory", "file", "types", "canChooseFiles",
//                       "canChooseDirectories", "allowsMultipleSelection"},
//                       an authorization view's password prompt {"kind":
//                       "password", "right", "user" (whose password is
//                       asked for)}
//   answer JSON         answers that session: {"ok": true}, or an error
//                       and the session goes on waiting. An alert takes
//                       {"button": title}; the print panel {"pdf":
//                       platform path}, {"printer": name} or {"cancel":
//                       true}; the open panel {"path": platform path} of
//                       an existing item of a kind it chooses (a folder
//                       only when it chooses folders), {"paths": [path,
//                       ...]} when it allows several, or {"cancel": true};
//                       the password prompt {"password": text}, refused
//                       while sudo does not take the text, or {"cancel":
//                       true}. The command that began the session (a
//                       choose, a click) answers after it
//   idle                {"idle": true, "beeps": N} once no worker thread runs
//                       and nothing is due on the main run loop; later
//                       commands wait for it
//   quit                {"ok": true}, then terminates the application

namespace AutomationChannel {

// Opens the channel on standard input and output; once per process.
void open();

} // namespace AutomationChannel
