// A create whose answer never came: does the service hold its object?
//
// A POST that went out and got no answer (the connection broke, the time limit
// passed, Stop cut it short, a gateway answered 502 or 504) may have made its
// object all the same. Sending it again could make a second one, so instead the
// create lists the kind and looks for the object (endpoint::CreateRequest). A
// record is taken only when it can be no other's:
//  - it equals what was sent in every member the request set, and sets no
//    member the request left unset, but those the service fills in (names
//    beginning with "_", and the kind's Kind::service_members) (Matches);
//  - it says when it was made ("_created": "_last_modified" alone is no such
//    time, since every edit renews it), and that time falls while the POST was
//    in flight: from its start to its failure, on the service's clock, with a
//    second to spare at each end for whole seconds (Window). An equal object
//    made before, or after the POST had failed, is another's;
//  - it was not handed out to another create of this process (its own answer,
//    or an earlier finding).
// Exactly one such record is the object: the create succeeds with it, logs a
// "[WARN]" line and gives a notice (notices.h) naming the kind, the CID and why
// it was taken. None or several, a kind whose records carry no creation time,
// or a lookup whose answer carries no Date header: the create fails with an
// error that names the kind and the object's name, says that the service may
// hold it, lists the equal records it saw, and has the outcome-unknown mark
// (qv::Status::outcome_unknown) so the caller can add how to take it over.
//
// The service's clock is read from the lookup's Date header, since this host's
// may be minutes off: the time from the start of the POST (and from its end)
// to that answer, measured here on the steady clock, is taken off it.
//
// Before it looks, a lost create holds new creates of the same kind by this
// process back and waits (at most API::kLookupLimit) until those in flight have
// ended, so that while it lists the kind, every object another create made is
// known as handed out and never taken.
//
// Thread-safety: every function may run from any thread; the record of creates
// in flight and of handed-out CIDs is process-wide and locks itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/main.h"

namespace api::lost_create {

using Json = nlohmann::json;

// True when held equals sent in every member sent sets and sets no other: objects
// member by member (a null member of sent sets nothing), where a member sent
// does not set must be absent or empty (null, false, 0, "", [], {}) in held, unless
// the service fills it in: its name begins with "_", or its path is one of
// service_members ("config.submission_url": names joined by dots, lists passed
// through); lists element by element with the same length; texts and bools
// exactly; numbers by value.
bool Matches(const Json& sent, const Json& held, const std::vector<std::string>& service_members);

// When held says it was made: "_created" as Unix seconds; none when it has no
// such number.
std::optional<int64_t> MadeAt(const Json& held);

// The times (Unix seconds, the service's clock) within which an object made by
// the create says it was made.
struct Window {
  int64_t not_before = 0;
  int64_t not_after = 0;
};

// The window of a POST from its notes and those of the lookup; none when the
// lookup's answer told no time (no Date header, or one that does not read).
std::optional<Window> WindowOf(const RequestNotes& create, const RequestNotes& lookup);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as Unix seconds.
std::optional<int64_t> ParseHTTPDate(std::string_view text);

// What a lookup found in held (a JSON list), by positions.
struct Findings {
  std::vector<size_t> equal;  // records that match sent, with a CID not handed out
  std::vector<size_t> taken;  // of those, the ones made within the window
};

Findings Find(const Json& sent, const Json& held, const std::vector<std::string>& service_members,
              const Window& window, const std::function<bool(const std::string& cid)>& handed_out);

// The object's name in sent, for messages: the first non-empty text of
// "display_name", "name", "title", "item" and "metric_name"; empty when none.
std::string NameOf(const Json& sent);

}  // namespace api::lost_create
