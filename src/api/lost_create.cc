/*
 * Settles what became of a create whose POST went out but brought no usable answer, by listing the
 * kind and looking for the one record that can only be its object. CreateRequest counts each
 * create in and out of the process-wide Creates registry, and hands an unanswered one to FindLost.
 * That holds back new creates of the kind, lists it, and lets FindAndClaim compare records with
 * the body sent, using MatchesAt for content and WindowOf for time. The order matters: a create
 * must be counted out before it holds its own kind, and the hold must be released before the
 * result is judged.
 */
#include "api/lost_create.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <iomanip>
#include <locale>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "api/endpoint.h"
#include "api/notices.h"
#include "base/format.h"
#include "base/wait_notice.h"

namespace api {

namespace lost_create {

namespace {

// Signed and unsigned integers are compared by value, not by their bits: -1 and
// 18446744073709551615 share a bit pattern, so the signs are settled before anything is read as
// uint64_t. Two values that are not negative then compare as uint64_t, which keeps those above the
// int64_t range exact. Once either side is a float both are read as double, so 5 equals 5.0.
bool SameNumber(const Json& a, const Json& b) {
  if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
  const bool a_neg = !a.is_number_unsigned() && a.get<int64_t>() < 0;
  const bool b_neg = !b.is_number_unsigned() && b.get<int64_t>() < 0;
  if (a_neg || b_neg) return a_neg && b_neg && a.get<int64_t>() == b.get<int64_t>();
  return a.get<uint64_t>() == b.get<uint64_t>();
}

// A value that sets nothing: what an unset member reads as.
bool IsEmpty(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return !v.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return v.get<double>() == 0;
    case Json::value_t::string:
      return v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return v.empty();
    default:
      return false;
  }
}

// The underscore rule looks at the bare key and so holds at every depth, while service_members is
// matched on the whole dotted path: path "config" and key "submission_url" give
// "config.submission_url", and the same key at the top level does not match that entry.
bool FilledByService(const std::string& path, const std::string& key,
                     const std::vector<std::string>& service_members) {
  if (!key.empty() && key[0] == '_') return true;
  const std::string full = path.empty() ? key : path + "." + key;
  return std::find(service_members.begin(), service_members.end(), full) != service_members.end();
}

// Walks both values together, with path naming the object being compared. The path grows only when
// an object member is entered; list elements keep the path of their list, so a member x of the
// objects in list "a" is looked up as "a.x".
bool MatchesAt(const Json& sent, const Json& held, const std::string& path,
               const std::vector<std::string>& service_members) {
  // Unset reads alike whichever way it is written (null, [], "", false).
  if (IsEmpty(sent) && IsEmpty(held)) return true;
  switch (sent.type()) {
    // A null is empty, so getting here means held does set something.
    case Json::value_t::null:
      return false;
    case Json::value_t::object:
      if (!held.is_object()) return false;
      // This pass checks that held has what was sent; the one over held further down checks that
      // it sets nothing more. Either alone would accept a record that differs on the other side.
      for (const auto& [key, value] : sent.items()) {
        // What the service fills in is its own, whatever the request said.
        if (FilledByService(path, key, service_members)) continue;
        auto it = held.find(key);
        // A missing member equals a sent one that sets nothing: {"tags": []} matches {}, but
        // {"tags": ["a"]} does not.
        if (it == held.end()) {
          if (!IsEmpty(value)) return false;
        } else if (!MatchesAt(value, *it, path.empty() ? key : path + "." + key, service_members)) {
          return false;
        }
      }
      for (const auto& [key, value] : held.items()) {
        // Keys present in sent were already compared in the first pass, so only extra members that
        // set something are left to judge.
        if (sent.contains(key) || IsEmpty(value)) continue;
        if (!FilledByService(path, key, service_members)) return false;
      }
      return true;
    case Json::value_t::array:
      // Order and length both count, even for empty elements: [""] does not match [], since a list
      // with one element is not itself empty.
      if (!held.is_array() || held.size() != sent.size()) return false;
      for (size_t i = 0; i < sent.size(); ++i) {
        if (!MatchesAt(sent[i], held[i], path, service_members)) return false;
      }
      return true;
    case Json::value_t::string:
      return held.is_string() &&
             held.get_ref<const std::string&>() == sent.get_ref<const std::string&>();
    case Json::value_t::boolean:
      return held.is_boolean() && held.get<bool>() == sent.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return held.is_number() && SameNumber(sent, held);
    default:
      return false;
  }
}

}  // namespace

bool Matches(const Json& sent, const Json& held, const std::vector<std::string>& service_members) {
  return MatchesAt(sent, held, "", service_members);
}

std::optional<int64_t> MadeAt(const Json& held) {
  if (!held.is_object()) return std::nullopt;
  auto it = held.find("_created");
  if (it == held.end() || !it->is_number()) return std::nullopt;
  // Cut to the whole second because the window's bounds are whole seconds: 1700000000.9 becomes
  // 1700000000.
  return static_cast<int64_t>(std::floor(it->get<double>()));
}

std::optional<int64_t> ParseHTTPDate(std::string_view text) {
  // Standard C++ only (no strptime, no timegm), so every platform reads it alike.
  std::istringstream in{std::string(text)};
  // Day and month names are read in English whatever global locale the program has set.
  in.imbue(std::locale::classic());
  std::tm tm{};
  in >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S GMT");
  // Text left over after "GMT" makes the date unreadable instead of being ignored.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  using namespace std::chrono;
  // std::tm counts years from 1900 and months from 0, so "06 Nov 1994" arrives as 94 and 10. The
  // date check then refuses days the month lacks, such as 31 Feb. With 08:49:37 added the example
  // comes to 9075 days and 31777 seconds, or 784111777.
  const year_month_day date{year{tm.tm_year + 1900}, month(static_cast<unsigned>(tm.tm_mon + 1)),
                            day(static_cast<unsigned>(tm.tm_mday))};
  if (!date.ok()) return std::nullopt;
  const seconds at = sys_days{date}.time_since_epoch() + hours{tm.tm_hour} + minutes{tm.tm_min} +
                     seconds{tm.tm_sec};
  return static_cast<int64_t>(at.count());
}

// Both distances are measured back from the moment the lookup was answered, and rounding widens
// the window at each end. With a Date of 1000, a POST begun 4.2 s and ended 1.7 s before the
// answer gives not_before = 1000 - 5 - 1 = 994 and not_after = 1000 - 1 + 1 = 1000.
std::optional<Window> WindowOf(const RequestNotes& create, const RequestNotes& lookup) {
  std::optional<int64_t> date = ParseHTTPDate(lookup.date);
  if (!date) return std::nullopt;
  using std::chrono::duration;
  // The Date header's whole second began at most a second before the answer
  // came; the POST's start lies further back, its end less far.
  const double since_start =
      std::max(0.0, duration<double>(lookup.answered - create.began).count());
  const double since_end = std::max(0.0, duration<double>(lookup.answered - create.ended).count());
  Window w;
  w.not_before = *date - static_cast<int64_t>(std::ceil(since_start)) - 1;
  w.not_after = *date - static_cast<int64_t>(std::floor(since_end)) + 1;
  return w;
}

// The positions returned index into held, so they hold good only for that same list. A record
// without a text CID is skipped, since it could be neither checked against those handed out nor
// claimed. An equal record with no creation time stays in equal but never reaches taken; both ends
// of the window count as inside.
Findings Find(const Json& sent, const Json& held, const std::vector<std::string>& service_members,
              const Window& window, const std::function<bool(const std::string& cid)>& handed_out) {
  Findings out;
  if (!held.is_array()) return out;
  for (size_t i = 0; i < held.size(); ++i) {
    const Json& record = held[i];
    if (!record.is_object()) continue;
    auto cid = record.find("_cid");
    if (cid == record.end() || !cid->is_string() || cid->get_ref<const std::string&>().empty()) {
      continue;
    }
    if (handed_out(cid->get<std::string>()) || !Matches(sent, record, service_members)) continue;
    out.equal.push_back(i);
    std::optional<int64_t> made = MadeAt(record);
    if (made && *made >= window.not_before && *made <= window.not_after) out.taken.push_back(i);
  }
  return out;
}

std::string NameOf(const Json& sent) {
  // A body that failed to parse is no object either, so it just yields no name.
  if (!sent.is_object()) return "";
  // The order of the keys is the preference: with both "name" and "title" set, "name" wins.
  for (const char* key : {"display_name", "name", "title", "item", "metric_name"}) {
    auto it = sent.find(key);
    if (it != sent.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  return "";
}

namespace {

// The creates of this process: how many of each kind are in flight, which CIDs
// they were handed, and the lookups that hold new creates of a kind back. Keys
// hold the base URL, so two services never mix.
class Creates {
 public:
  static Creates& Get() {
    // Allocated once and never deleted, so a create still running while the process exits does not
    // meet a destroyed mutex.
    static auto* const creates = new Creates;
    return *creates;
  }

  // A create of kind starts; it waits while a lookup of kind holds creates back
  // (at most API::kLookupLimit, so a lookup that hangs holds up nothing for long).
  void Begin(const std::string& kind) {
    std::unique_lock<std::mutex> lock(mu_);
    if (holds_.count(kind) != 0) qv::AboutToWait();
    // The result of the wait is not looked at: after the limit the create goes ahead even if the
    // hold is still there. Counting it in under the same lock leaves no gap in which a Hold could
    // miss it.
    changed_.wait_for(lock, API::kLookupLimit, [&] { return holds_.count(kind) == 0; });
    ++in_flight_[kind];
  }

  // cid: the key of the CID the create was handed; empty when none.
  void End(const std::string& kind, const std::string& cid) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The entry is erased at zero because the waits test whether the key is present, not its
      // count. The CID goes in under the same lock, so a Hold that sees the kind idle also sees
      // every CID those creates brought.
      if (--in_flight_[kind] <= 0) in_flight_.erase(kind);
      if (!cid.empty()) handed_out_.insert(cid);
    }
    // Creates and lookups of all kinds wait on this one condition, so all are woken and each tests
    // its own kind again.
    changed_.notify_all();
  }

  // Holds new creates of kind back, and waits until those in flight have ended
  // (at most until deadline): while the lookup lists the kind, every object this
  // process made is known as handed out.
  void Hold(const std::string& kind, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    // Raised before the wait, so that no new create joins and the number in flight can only fall,
    // apart from creates whose own wait ran out. It is a count because several lost creates of one
    // kind may hold it at once; creates resume when the last one releases.
    ++holds_[kind];
    if (in_flight_.count(kind) != 0) qv::AboutToWait();
    changed_.wait_until(lock, deadline, [&] { return in_flight_.count(kind) == 0; });
  }

  // Each Hold needs exactly one Release, or creates of the kind wait out the full limit every
  // time.
  void Release(const std::string& kind) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (--holds_[kind] <= 0) holds_.erase(kind);
    }
    changed_.notify_all();
  }

  // What held holds for sent; the one record taken is handed out at once when
  // there is exactly one, so two lost creates never take the same record.
  Findings FindAndClaim(const std::string& base, const Json& sent, const Json& held,
                        const std::vector<std::string>& service_members, const Window& window) {
    // Searching and claiming share one lock. Otherwise two lost creates with equal bodies could
    // both find the same record before either had claimed it. The callback runs with the lock
    // held, so it reads handed_out_ directly.
    std::lock_guard<std::mutex> lock(mu_);
    Findings found = Find(sent, held, service_members, window, [&](const std::string& cid) {
      return handed_out_.count(base + " " + cid) != 0;
    });
    // With several candidates none is claimed, so they stay open to later lookups.
    if (found.taken.size() == 1) {
      handed_out_.insert(base + " " + held[found.taken[0]]["_cid"].get<std::string>());
    }
    return found;
  }

 private:
  // Guards the two counts and the set below.
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, int> in_flight_;
  std::map<std::string, int> holds_;
  // Entries are the base URL, a space and the CID. They are kept for the life of the process,
  // since an object made long ago can still turn up in a listing.
  std::set<std::string> handed_out_;
};

// The "_cid" of a create's reply; empty when it has none.
std::string CIDOf(const std::string& reply) {
  Json j = Json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return "";
  auto it = j.find("_cid");
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Unix seconds as "2023-11-14 22:13:20 UTC".
std::string UTCText(int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds at{seconds{unix_seconds}};
  // floor rounds towards the past, so the time of day is never negative: -1 gives 1969-12-31
  // 23:59:59.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  return qv::Sprintf(
      "%04d-%02d-%02d %02d:%02d:%02d UTC", static_cast<int64_t>(int{date.year()}),
      static_cast<int64_t>(unsigned{date.month()}), static_cast<int64_t>(unsigned{date.day()}),
      static_cast<int64_t>(time.hours().count()), static_cast<int64_t>(time.minutes().count()),
      static_cast<int64_t>(time.seconds().count()));
}

// The CIDs of the records at positions, joined by commas.
std::string CIDsAt(const Json& held, const std::vector<size_t>& positions) {
  std::string out;
  // Relies on positions coming from Find, which lets through only records with a text "_cid".
  for (size_t i : positions) out += (out.empty() ? "" : ", ") + held[i]["_cid"].get<std::string>();
  return out;
}

}  // namespace

}  // namespace lost_create

namespace endpoint {

namespace {

using lost_create::Json;

// After a POST that went out and got no answer (lost): the record at the
// service that is the object, or the error saying it may be there.
Result<std::string> FindLost(API& a, const Kind& k, std::string_view body, const RequestNotes& post,
                             const Status& lost) {
  lost_create::Creates& creates = lost_create::Creates::Get();
  const Json sent = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  const std::string name = lost_create::NameOf(sent);
  const std::string what = name.empty() ? k.word : qv::Sprintf("%s %q", k.word, name);
  const std::string no_answer =
      post.gateway != 0
          ? qv::Sprintf("a gateway answered %d in the service's place", int64_t{post.gateway})
          : std::string("no answer came");
  // Every failing way out below goes through here, so each error names the object and carries the
  // outcome-unknown mark.
  auto fail = [&](const std::string& finding) {
    return Status::Error(qv::Sprintf("%s: %s; %s, so the service may hold the %s all the same: %s",
                                     k.create_context, lost.message(), no_answer, what, finding))
        .WithOutcomeUnknown();
  };

  // Must be built exactly as in CreateRequest, or the hold would guard a different key.
  const std::string kind = a.BaseURL() + " " + k.prefix;
  creates.Hold(kind, std::chrono::steady_clock::now() + API::kLookupLimit);
  RequestNotes look;
  // lookupRequest still goes out after Interrupt, under its own time limit, so a POST cut short by
  // a stop can be looked for too.
  Result<std::string> listed = a.lookupRequest(k.prefix, &look);
  // A failed lookup leaves held null, so nothing is searched and control still passes the single
  // Release below.
  const Json held =
      listed.ok() ? Json::parse(*listed, nullptr, /*allow_exceptions=*/false) : Json();
  const std::optional<lost_create::Window> window = lost_create::WindowOf(post, look);
  lost_create::Findings found;
  if (held.is_array()) {
    // Without the service's clock no time falls in the window: nothing is taken.
    found = creates.FindAndClaim(a.BaseURL(), sent, held, k.service_members,
                                 window.value_or(lost_create::Window{1, 0}));
  }
  // No return comes between Hold and this line.
  creates.Release(kind);
  if (!listed.ok()) return fail("looking for it failed: " + listed.status().message());
  if (!held.is_array()) {
    return fail("looking for it failed: the list of " + k.plural + " did not decode");
  }
  const std::string equal = lost_create::CIDsAt(held, found.equal);
  if (found.taken.size() > 1) {
    return fail(
        qv::Sprintf("%d %s it lists equal the one sent and were made while the POST was "
                    "in flight (%s), so none is taken",
                    static_cast<int64_t>(found.taken.size()), k.plural,
                    lost_create::CIDsAt(held, found.taken)));
  }
  if (found.taken.empty()) {
    if (found.equal.empty()) return fail(qv::Sprintf("no %s it lists equals the one sent", k.word));
    const std::string listing = qv::Sprintf(
        "%s equal to the one sent (%s)",
        found.equal.size() == 1
            ? "the one " + k.word + " it lists"
            : qv::Sprintf("the %d %s it lists", static_cast<int64_t>(found.equal.size()), k.plural),
        equal);
    // Only chooses the wording: a missing clock is reported first, then records without any
    // creation time, and last records whose times fall outside the window.
    bool timed = false;
    for (size_t i : found.equal) timed = timed || lost_create::MadeAt(held[i]).has_value();
    if (!window) {
      return fail(
          qv::Sprintf("the answer to the lookup told no time (no Date header), so of %s "
                      "none can be told as made while the POST was in flight; none is "
                      "taken",
                      listing));
    }
    if (!timed) {
      return fail(
          qv::Sprintf("the service records no time of creation for %s, so %s cannot be "
                      "told from one made by another or before; none is taken",
                      k.plural, listing));
    }
    return fail(
        qv::Sprintf("%s %s made before the POST went out or after it had failed, so "
                    "none is taken",
                    listing, found.equal.size() == 1 ? "was" : "were"));
  }
  // Exactly one record is left here, already claimed. Find took it by its creation time, so MadeAt
  // has a value for it.
  const Json& record = held[found.taken[0]];
  const std::string cid = record["_cid"].get<std::string>();
  const std::string made = lost_create::UTCText(*lost_create::MadeAt(record));
  a.Log->Printf(
      qv::Sprintf("[WARN] %s: %s to the POST, but the service holds one %s equal to "
                  "it, made while it was in flight (%s): %s is taken as the one created",
                  k.create_context, no_answer, what, made, cid));
  std::string told = no_answer;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  told[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(told[0])));
  Notify(Notice{
      qv::Sprintf("The %s %s was taken over after the answer to its create was lost", k.word, cid),
      qv::Sprintf("%s to the POST that creates the %s (%s), so it was not sent again. The "
                  "service holds exactly one %s equal to it in every member sent, setting no "
                  "other, made at %s by the service's clock, while the POST was in flight: %s "
                  "is taken as the one created.",
                  told, what, lost.message(), k.word, made, cid)});
  // The caller gets the listed record as JSON text in place of the reply that was lost.
  return record.dump();
}

}  // namespace

// Builds the error for a POST that was accepted but whose reply cannot be read, saving the CID
// where possible so the caller can still find the object. A reply that parses gives its top-level
// "_cid"; otherwise the raw text is searched.
Status UndecodableCreateReply(const Kind& k, std::string_view body, std::string_view reply,
                              const Status& why) {
  std::string cid = lost_create::CIDOf(std::string(reply));
  if (cid.empty()) {
    // A reply cut short may still hold its CID.
    static const re2::RE2 kCIDMember(R"re("_cid"\s*:\s*"([^"\\]+)")re");
    std::string found;
    // The closing quote must be there, so a CID cut off in the middle is not taken. The kind's own
    // pattern must then match the whole of it, which turns away a CID of another form, such as one
    // from a nested object.
    if (RE2::PartialMatch(reply, kCIDMember, &found) && RE2::FullMatch(found, *k.pattern)) {
      cid = found;
    }
  }
  const std::string name = lost_create::NameOf(Json::parse(body, nullptr, false));
  const std::string what = name.empty() ? k.word : qv::Sprintf("%s %q", k.word, name);
  std::string msg = qv::Sprintf(
      "the service took the POST, but its reply did not decode (%s), so the %s may exist all the "
      "same",
      why.message(), what);
  if (!cid.empty()) msg += qv::Sprintf(" (its CID: %s)", cid);
  Status out = Status::Error(msg);
  if (!k.create_context.empty()) out = out.Wrap(k.create_context);
  // The mark carries the CID, or an empty text when none was found.
  return out.WithOutcomeUnknown(cid);
}

Result<std::string> CreateRequest(API& a, const Kind& k, std::string_view body) {
  lost_create::Creates& creates = lost_create::Creates::Get();
  const std::string kind = a.BaseURL() + " " + k.prefix;
  creates.Begin(kind);
  // apiCall resets these notes on each repeat, so the window later spans the last call and the
  // retries inside it, not earlier rounds.
  RequestNotes post;
  Result<std::string> reply = a.apiRequest("POST", k.prefix, body, &post);
  if (reply.ok()) {
    const std::string cid = lost_create::CIDOf(*reply);
    // The same form that FindAndClaim looks up; a different one would let a lost create take this
    // object.
    creates.End(kind, cid.empty() ? "" : a.BaseURL() + " " + cid);
    return reply;
  }
  // Has to come before FindLost: its Hold waits for the kind's creates in flight to end, and would
  // otherwise wait for this very one until the deadline.
  creates.End(kind, "");
  // The outcome is not in doubt here, so the error is passed on without a lookup.
  if (!post.unanswered) {
    return k.create_context.empty() ? reply.status() : reply.status().Wrap(k.create_context);
  }
  return FindLost(a, k, body, post, reply.status());
}

}  // namespace endpoint
}  // namespace api
