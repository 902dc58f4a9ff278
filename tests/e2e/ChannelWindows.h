#pragma once
// The windows an application shows, as the automation channel's `windows`
// command describes them, the About window that the font menu's About
// item opens, and the modal sessions that windows' buttons begin.

#include "e2e/AutomatedApp.h"
#include "e2e/PluginInRoot.h"

namespace e2e {

inline const std::string aboutWindowTitle = "About Glyphwise\u2122";

// A view of a list of views, by its Id, wherever it is nested.
inline json viewWithId(const json& views, const std::string& id)
{
    if (!views.is_array())
        return nullptr;
    for (const auto& view : views) {
        if (view["id"] == id)
            return view;
        if (auto inner = viewWithId(view.value("views", json()), id); !inner.is_null())
            return inner;
    }
    return nullptr;
}

// A view of the window or of its drawer.
inline json control(const json& window, const std::string& id)
{
    auto view = viewWithId(window["views"], id);
    if (view.is_null() && window["drawer"].is_object())
        view = viewWithId(window["drawer"]["views"], id);
    return view;
}

// The front-most window with that title; null when none is on screen.
inline json windowTitled(AutomatedApp& app, const std::string& title)
{
    const auto answer = app.command("windows");
    for (const auto& window : answer["windows"])
        if (window["title"] == title)
            return window;
    return nullptr;
}

// Chooses the About item wherever the font menu stands; the window's
// number, 0 when no About window came.
inline int openAboutWindow(AutomatedApp& app)
{
    auto where = placement(app.command("menus")["menus"]);
    if (!where) {
        ADD_FAILURE() << "no font menu; standard error:\n" << app.standardError();
        return 0;
    }
    json path = json::array();
    for (const auto& title : where->first)
        path.push_back(title);
    path.push_back(menuTitle);
    path.push_back(0);
    EXPECT_EQ(app.command("choose " + path.dump()), (json{{"ok", true}}));
    auto window = windowTitled(app, aboutWindowTitle);
    return window.is_null() ? 0 : window["number"].get<int>();
}

// The modal session that a command sent just before began (a click that
// runs a panel or an alert). A command read together with that one waits
// behind it until more input comes, so the question is asked again until
// it is answered; the extra askings' answers are read off.
inline json awaitModal(AutomatedApp& app)
{
    int asked = 0;
    std::optional<json> answer;
    while (!answer && asked < 100) {
        app.send("modal");
        ++asked;
        answer = app.readAnswer(200ms);
    }
    if (!answer) {
        ADD_FAILURE() << "no modal session; standard error:\n" << app.standardError();
        return nullptr;
    }
    for (int i = 1; i < asked; ++i)
        EXPECT_EQ(app.readAnswer(), answer);
    return (*answer)["modal"];
}

} // namespace e2e
