// URL parsing with the semantics the validators rely on: a reference is split
// into scheme, opaque part, authority (user info and host with port), path,
// query and fragment; escapes are checked; the scheme is lower-cased.
//
// Pure functions, safe from any thread; malformed input gives an error value
// naming the text and what is wrong with it, never an exception.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace quorvane {

struct parsedURL {
  std::string scheme;  // lower case; empty for a relative reference
  std::string opaque;  // the rest after "scheme:" when it does not begin with "/"
  std::string user;    // user info as written, empty when none
  bool hasUser = false;
  std::string host;      // host or host:port, unescaped
  std::string path;      // unescaped
  std::string rawQuery;  // after "?", as written
  std::string fragment;  // after "#", unescaped
};

qv::Result<parsedURL> parseURL(std::string_view raw);

// Undoes the percent-escapes of one path segment ("%2F" becomes "/"; "+" stays).
// Fails on a percent sign without two hex digits after it.
qv::Result<std::string> pathUnescape(std::string_view s);

}  // namespace quorvane
