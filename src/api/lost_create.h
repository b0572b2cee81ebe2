// A create whose answer never came: does the service hold its object?
//
// A POST that went out and got no answer (the connection broke, the time limit
// passed, Stop cut it short) may have made its object all the same. Sending it
// again could make a second one, so instead the create lists the kind and looks
// for the object (endpoint::CreateRequest): a record that
//  - equals what was sent in every member the request set (Matches),
//  - was made no earlier than the request went out, where the record says when
//    it was made ("_created", else "_last_modified", Unix seconds), and
//  - was not handed out to another create of this process (its own answer, or
//    an earlier finding).
// Exactly one such record is the object: the create succeeds with it and says
// so in the log. None or several: the create fails with an error that names
// the kind and the object's name, says that the service may hold it, and has
// the outcome-unknown mark (qv::Status::outcome_unknown) so the caller can add
// how to take it over. A record that differs in any member sent is never taken.
//
// "No earlier than the request went out" is read on the service's own clock,
// since this host's may be minutes off: the lookup's answer carries the
// service's time (its Date header), and the time from the start of the POST to
// that answer, measured here on the steady clock and rounded up, is taken off
// it, with one second to spare for the header's whole seconds. Without a Date
// header this host's clock at the start of the POST is used, less kClockMargin.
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

// How far this host's clock may be behind the service's when no Date header
// tells the service's time.
inline constexpr std::chrono::minutes kClockMargin{5};

// True when held equals sent in every member sent sets: objects member by
// member (a null member of sent sets nothing; held may have more members),
// lists element by element with the same length, texts and bools exactly,
// numbers by value.
bool Matches(const Json& sent, const Json& held);

// When held says it was made: "_created", else "_last_modified", as Unix
// seconds; none when it has neither as a number.
std::optional<int64_t> MadeAt(const Json& held);

// The earliest time (Unix seconds, the service's clock) an object made by the
// create can say it was made, from the notes of the POST and of the lookup.
int64_t NotBefore(const RequestNotes& create, const RequestNotes& lookup);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as Unix seconds.
std::optional<int64_t> ParseHTTPDate(std::string_view text);

// The positions in held (a JSON list) of the records taken for the object:
// those that match sent, carry a CID that is not handed_out, and were made no
// earlier than not_before (when they say when).
std::vector<size_t> Candidates(const Json& sent, const Json& held, int64_t not_before,
                               const std::function<bool(const std::string& cid)>& handed_out);

// The object's name in sent, for messages: the first non-empty text of
// "display_name", "name", "title", "item" and "metric_name"; empty when none.
std::string NameOf(const Json& sent);

}  // namespace api::lost_create
