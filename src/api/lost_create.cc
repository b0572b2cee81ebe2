#include "api/lost_create.h"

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
#include "base/format.h"
#include "base/wait_notice.h"

namespace api {

namespace lost_create {

namespace {

bool SameNumber(const Json& a, const Json& b) {
  if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
  const bool a_neg = !a.is_number_unsigned() && a.get<int64_t>() < 0;
  const bool b_neg = !b.is_number_unsigned() && b.get<int64_t>() < 0;
  if (a_neg || b_neg) return a_neg && b_neg && a.get<int64_t>() == b.get<int64_t>();
  return a.get<uint64_t>() == b.get<uint64_t>();
}

}  // namespace

bool Matches(const Json& sent, const Json& held) {
  switch (sent.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::object:
      if (!held.is_object()) return false;
      for (const auto& [key, value] : sent.items()) {
        if (value.is_null()) continue;
        auto it = held.find(key);
        if (it == held.end() || !Matches(value, *it)) return false;
      }
      return true;
    case Json::value_t::array:
      if (!held.is_array() || held.size() != sent.size()) return false;
      for (size_t i = 0; i < sent.size(); ++i) {
        if (!Matches(sent[i], held[i])) return false;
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

std::optional<int64_t> MadeAt(const Json& held) {
  if (!held.is_object()) return std::nullopt;
  for (const char* key : {"_created", "_last_modified"}) {
    auto it = held.find(key);
    if (it != held.end() && it->is_number()) {
      return static_cast<int64_t>(std::floor(it->get<double>()));
    }
  }
  return std::nullopt;
}

std::optional<int64_t> ParseHTTPDate(std::string_view text) {
  // Standard C++ only (no strptime, no timegm), so every platform reads it alike.
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  std::tm tm{};
  in >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S GMT");
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year{tm.tm_year + 1900}, month(static_cast<unsigned>(tm.tm_mon + 1)),
                            day(static_cast<unsigned>(tm.tm_mday))};
  if (!date.ok()) return std::nullopt;
  const seconds at = sys_days{date}.time_since_epoch() + hours{tm.tm_hour} + minutes{tm.tm_min} +
                     seconds{tm.tm_sec};
  return static_cast<int64_t>(at.count());
}

int64_t NotBefore(const RequestNotes& create, const RequestNotes& lookup) {
  using std::chrono::duration;
  if (std::optional<int64_t> date = ParseHTTPDate(lookup.date)) {
    double elapsed = duration<double>(lookup.answered - create.began).count();
    if (elapsed < 0) elapsed = 0;
    return *date - static_cast<int64_t>(std::ceil(elapsed)) - 1;
  }
  return std::chrono::duration_cast<std::chrono::seconds>(
             (create.began_wall - kClockMargin).time_since_epoch())
      .count();
}

std::vector<size_t> Candidates(const Json& sent, const Json& held, int64_t not_before,
                               const std::function<bool(const std::string& cid)>& handed_out) {
  std::vector<size_t> out;
  if (!held.is_array()) return out;
  for (size_t i = 0; i < held.size(); ++i) {
    const Json& record = held[i];
    if (!record.is_object()) continue;
    auto cid = record.find("_cid");
    if (cid == record.end() || !cid->is_string() || cid->get_ref<const std::string&>().empty()) {
      continue;
    }
    if (handed_out(cid->get<std::string>()) || !Matches(sent, record)) continue;
    if (std::optional<int64_t> made = MadeAt(record); made && *made < not_before) continue;
    out.push_back(i);
  }
  return out;
}

std::string NameOf(const Json& sent) {
  if (!sent.is_object()) return "";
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
    static auto* const creates = new Creates;
    return *creates;
  }

  // A create of kind starts; it waits while a lookup of kind holds creates back
  // (at most API::kLookupLimit, so a lookup that hangs holds up nothing for long).
  void Begin(const std::string& kind) {
    std::unique_lock<std::mutex> lock(mu_);
    if (holds_.count(kind) != 0) qv::AboutToWait();
    changed_.wait_for(lock, API::kLookupLimit, [&] { return holds_.count(kind) == 0; });
    ++in_flight_[kind];
  }

  // cid: the key of the CID the create was handed; empty when none.
  void End(const std::string& kind, const std::string& cid) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (--in_flight_[kind] <= 0) in_flight_.erase(kind);
      if (!cid.empty()) handed_out_.insert(cid);
    }
    changed_.notify_all();
  }

  // Holds new creates of kind back, and waits until those in flight have ended
  // (at most until deadline): while the lookup lists the kind, every object this
  // process made is known as handed out.
  void Hold(const std::string& kind, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    ++holds_[kind];
    if (in_flight_.count(kind) != 0) qv::AboutToWait();
    changed_.wait_until(lock, deadline, [&] { return in_flight_.count(kind) == 0; });
  }

  void Release(const std::string& kind) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (--holds_[kind] <= 0) holds_.erase(kind);
    }
    changed_.notify_all();
  }

  // The candidates among held; the one CID is handed out at once when there is
  // exactly one, so two lost creates never take the same record.
  std::vector<size_t> FindAndClaim(const std::string& base, const Json& sent, const Json& held,
                                   int64_t not_before) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<size_t> found = Candidates(sent, held, not_before, [&](const std::string& cid) {
      return handed_out_.count(base + " " + cid) != 0;
    });
    if (found.size() == 1) {
      handed_out_.insert(base + " " + held[found[0]]["_cid"].get<std::string>());
    }
    return found;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, int> in_flight_;
  std::map<std::string, int> holds_;
  std::set<std::string> handed_out_;
};

// The "_cid" of a create's reply; empty when it has none.
std::string CIDOf(const std::string& reply) {
  Json j = Json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return "";
  auto it = j.find("_cid");
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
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
  auto fail = [&](const std::string& finding) {
    return Status::Error(qv::Sprintf("%s: %s; no answer came, so the service may hold the %s all "
                                     "the same: %s",
                                     k.create_context, lost.message(), what, finding))
        .WithOutcomeUnknown();
  };

  const std::string kind = a.BaseURL() + " " + k.prefix;
  creates.Hold(kind, std::chrono::steady_clock::now() + API::kLookupLimit);
  RequestNotes look;
  Result<std::string> listed = a.lookupRequest(k.prefix, &look);
  std::vector<size_t> found;
  const Json held =
      listed.ok() ? Json::parse(*listed, nullptr, /*allow_exceptions=*/false) : Json();
  if (held.is_array()) {
    found = creates.FindAndClaim(a.BaseURL(), sent, held, lost_create::NotBefore(post, look));
  }
  creates.Release(kind);
  if (!listed.ok()) return fail("looking for it failed: " + listed.status().message());
  if (!held.is_array()) {
    return fail("looking for it failed: the list of " + k.plural + " did not decode");
  }
  // Whether the kind says when its objects were made, for the messages.
  bool timed = false;
  for (const Json& record : held) timed = timed || lost_create::MadeAt(record).has_value();
  if (found.empty()) {
    return fail(qv::Sprintf("no %s it lists equals the one sent%s", k.word,
                            timed ? " and was made after it was sent" : ""));
  }
  if (found.size() > 1) {
    std::string cids;
    for (size_t i : found) cids += (cids.empty() ? "" : ", ") + held[i]["_cid"].get<std::string>();
    return fail(qv::Sprintf("%d %s it lists equal the one sent%s (%s), so none is taken",
                            static_cast<int64_t>(found.size()), k.plural,
                            timed ? " and were made after it was sent" : "", cids));
  }
  const Json& record = held[found[0]];
  a.Log->Printf(
      qv::Sprintf("[WARN] %s: no answer came to the POST, but the service holds one %s "
                  "equal to it%s: %s is taken as the one created",
                  k.create_context, what, timed ? ", made after it was sent" : "",
                  record["_cid"].get<std::string>()));
  return record.dump();
}

}  // namespace

Result<std::string> CreateRequest(API& a, const Kind& k, std::string_view body) {
  lost_create::Creates& creates = lost_create::Creates::Get();
  const std::string kind = a.BaseURL() + " " + k.prefix;
  creates.Begin(kind);
  RequestNotes post;
  Result<std::string> reply = a.apiRequest("POST", k.prefix, body, &post);
  if (reply.ok()) {
    const std::string cid = lost_create::CIDOf(*reply);
    creates.End(kind, cid.empty() ? "" : a.BaseURL() + " " + cid);
    return reply;
  }
  creates.End(kind, "");
  if (!post.unanswered) {
    return k.create_context.empty() ? reply.status() : reply.status().Wrap(k.create_context);
  }
  return FindLost(a, k, body, post, reply.status());
}

}  // namespace endpoint
}  // namespace api
