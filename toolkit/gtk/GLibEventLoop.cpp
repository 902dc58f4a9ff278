/*
 * Lets an outside poll loop drive GLib's default main context. prepare appends the context's
 * descriptors and returns the timeout, the caller polls, and dispatch takes the results back.
 * queried_ and priority_ carry over between the two, so each dispatch must follow its own prepare,
 * with a span that starts at the descriptors prepare added.
 */
#include "gtk/GLibEventLoop.h"

#include <algorithm>

GLibEventLoop::GLibEventLoop() : context_(g_main_context_default())
{
    g_main_context_acquire(context_);
}

GLibEventLoop::~GLibEventLoop() { g_main_context_release(context_); }

int GLibEventLoop::prepare(std::vector<pollfd>& descriptors)
{
    const bool ready = g_main_context_prepare(context_, &priority_);
    gint timeout = -1;
    // Asked again with room for all when the context has more to watch.
    queried_.resize(std::max<std::size_t>(queried_.capacity(), 8));
    gint count;
    while ((count = g_main_context_query(context_, priority_, &timeout, queried_.data(), static_cast<gint>(queried_.size()))) > static_cast<gint>(queried_.size()))
        queried_.resize(static_cast<std::size_t>(count));
    queried_.resize(static_cast<std::size_t>(count));
    for (const auto& watched : queried_)
        descriptors.push_back({watched.fd, static_cast<short>(watched.events), 0});
    // 0 keeps the caller's poll from waiting when a source is already ready; a timeout of -1 means
    // no limit.
    return ready ? 0 : timeout;
}

bool GLibEventLoop::dispatch(std::span<const pollfd> descriptors)
{
    for (std::size_t i = 0; i < queried_.size() && i < descriptors.size(); ++i)
        queried_[i].revents = static_cast<gushort>(descriptors[i].revents);
    if (!g_main_context_check(context_, priority_, queried_.data(), static_cast<gint>(queried_.size())))
        return false;
    g_main_context_dispatch(context_);
    return true;
}
