#pragma once
// Reading what a URL names, blocking the caller until it has arrived or
// the read has failed. Every failure reads as nothing.
//
// http and https go through libcurl: the peer's certificate and host name
// are checked against the system's certificate store; at most a few
// redirects are followed, only to http or https and never from https down
// to http; a status outside 2xx, a body over networkLimit or a read that
// has not ended within the time limit (connecting and transferring
// together) reads as nothing. The limit is 15 s; the environment variable
// TOOLKIT_URL_TIMEOUT sets another, in seconds (fractions allowed).
//
// file URLs name a platform path, read through the platform root with the
// caller's limit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class NSURL;

namespace URLLoading {

inline constexpr std::size_t networkLimit = std::size_t(1) << 20;
inline constexpr long maximumRedirects = 5;

std::optional<std::vector<std::uint8_t>> contentsOfURL(const NSURL& url, std::size_t fileLimit);

} // namespace URLLoading
