// Reply bodies made fit to hold as text: every byte sequence that is no UTF-8
// becomes U+FFFD, since a text the provider keeps must be UTF-8 (Terraform's
// protocol refuses the whole message otherwise, naming nothing). A run of such
// bytes counts as one sequence. What was replaced is told by the JSON members
// whose texts (or names) held it, for the warning that names them.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace api {

struct RepairedText {
  bool changed = false;
  // Where in the JSON the bad bytes were, as member paths ("title",
  // "graphs[0].name", "[2].title"), an element of a list followed by its
  // record's CID when it has one ("[2].title (/worksheet/5)"). Empty when the
  // body is no JSON.
  std::vector<std::string> members;
};

// Repairs body in place.
RepairedText RepairUTF8(std::string* body);

}  // namespace api
