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
//                       description
//   choose PATH         performs an item; PATH is a JSON list of titles or
//                       indexes from the menu bar down: {"ok": true}. An item
//                       that terminates the application answers before the
//                       process ends
//   text                the main window's text view: {"string",
//                       "selectedRange": [location, length] (location null
//                       for no selection), "runs": [{"location", "length",
//                       "font", "size"}], "typingFont": {"font", "size"} or
//                       null}
//   select LOC LENGTH   sets that view's selection: {"ok": true}
//   type JSON-STRING    inserts the text as typed (insertText:): {"ok": true}
//   selectedFont        the font manager's: {"font", "size"} or null
//   modal               the alert waiting for a button, the innermost one:
//                       {"modal": {"kind": "alert", "title", "message",
//                       "buttons": [default, alternate, other, those
//                       present]}}, or {"modal": null}
//   answer JSON         presses the button with the title given by
//                       {"button": title}: {"ok": true}. The command that
//                       raised the alert (a choose) answers after it
//   idle                {"idle": true, "beeps": N} once no worker thread runs
//                       and nothing is due on the main run loop; later
//                       commands wait for it
//   quit                {"ok": true}, then terminates the application

namespace AutomationChannel {

// Opens the channel on standard input and output; once per process.
void open();

} // namespace AutomationChannel
