/*
 * Keeps the records of all kinds in one map keyed by CID, such as "/check/7", and answers the REST
 * verbs on it. A kind and id are resolved to a CID, and writes pass through FillOnCreateLocked or
 * KeepOnReplaceLocked, which set the members the service owns. A check bundle also owns check
 * records, which SyncChecksLocked derives from its brokers. The mutex mu_ guards the state, and
 * methods ending in Locked expect the caller to hold it. A growing sequence number per entry gives
 * lists their creation order, since the map is sorted by text.
 */
#include "store.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <set>
#include <utility>

namespace standin {
namespace {

// Members each kind's service fills; a client cannot set or change them.
const std::vector<std::string>& OwnedKeys(const std::string& kind) {
  // The modifier member occurs in two spellings, which is why IsModifierKey tests for both. A key
  // added here must also be handled in FillOnCreateLocked, which erases those it does not
  // recognize.
  static const std::map<std::string, std::vector<std::string>> kOwned = {
      {"check_bundle",
       {"_cid", "_checks", "_check_uuids", "_created", "_last_modified", "_last_modifed_by",
        "_reverse_connection_urls"}},
      {"contact_group", {"_cid", "_last_modified", "_last_modified_by"}},
      {"annotation", {"_cid", "_created", "_last_modified", "_last_modified_by"}},
      {"acknowledgement",
       {"_cid", "_acknowledged_by", "_acknowledged_on", "_active", "_last_modified",
        "_last_modified_by"}},
      {"dashboard",
       {"_cid", "_active", "_created", "_created_by", "_last_modified", "_dashboard_uuid"}},
      {"outlier_report",
       {"_cid", "_created", "_created_by", "_last_modified", "_last_modified_by"}},
  };
  static const std::vector<std::string> kCidOnly = {"_cid"};
  auto it = kOwned.find(kind);
  return it == kOwned.end() ? kCidOnly : it->second;
}

bool IsModifierKey(const std::string& key) {
  return key == "_last_modified_by" || key == "_last_modifed_by";
}

std::string CidPrefix(const std::string& kind) { return "/" + kind + "/"; }

// "/check/12" gives "check"; text without the leading slash, the second slash or anything after it
// gives empty text.
std::string KindOfCid(const std::string& cid) {
  if (cid.size() < 2 || cid[0] != '/') return "";
  size_t slash = cid.find('/', 1);
  if (slash == std::string::npos || slash + 1 >= cid.size()) return "";
  return cid.substr(1, slash - 1);
}

std::string NotFound(const std::string& cid) {
  return "no object with the CID " + cid + " was found";
}

// The pointer leads into record and is valid only while record is unchanged. Null means no such
// member or no object; a member holding JSON null still gives a pointer.
const Json* Member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

std::string TextMember(const Json& record, const char* key) {
  const Json* v = Member(record, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> kKinds = {
      "account",       "acknowledgement", "alert",          "annotation",
      "broker",        "check",           "check_bundle",   "check_bundle_metrics",
      "contact_group", "dashboard",       "graph",          "maintenance",
      "metric",        "metric_cluster",  "outlier_report", "provision_broker",
      "rule_set",      "rule_set_group",  "user",           "worksheet"};
  return kKinds;
}

bool IsKind(std::string_view kind) {
  const auto& kinds = Kinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

Store::Store(StoreOptions options) : options_(std::move(options)), rng_(std::random_device{}()) {}

// Builds a whole new State from its argument alone and stops at the first error, so a failed seed
// can be dropped without having changed the store.
qv::Result<Store::State> Store::StateFromSeed(const Json& seed) {
  State state;
  if (seed.is_null()) return state;
  if (!seed.is_object()) return qv::Status::Error("seed: the document must be a JSON object");
  for (const auto& [kind, records] : seed.items()) {
    if (kind == "current") continue;
    if (!IsKind(kind)) return qv::Status::Error("seed: unknown object kind \"" + kind + "\"");
    if (!records.is_array()) {
      return qv::Status::Error("seed: \"" + kind + "\" must be a list of records");
    }
    for (const auto& record : records) {
      if (!record.is_object()) {
        return qv::Status::Error("seed: every \"" + kind + "\" entry must be a JSON object");
      }
      std::string cid = TextMember(record, "_cid");
      uint64_t& counter = state.counters[kind];
      if (cid.empty()) {
        // With "/user/4" read before, counter is 4 and a record without a CID becomes "/user/5". A
        // later record that states "/user/5" itself is then refused as given twice.
        do {
          cid = CidPrefix(kind) + std::to_string(++counter);
        } while (state.entries.count(cid) != 0);
      } else {
        if (KindOfCid(cid) != kind) {
          return qv::Status::Error("seed: the CID \"" + cid + "\" does not begin with \"" +
                                   CidPrefix(kind) + "\"");
        }
        std::string id = cid.substr(CidPrefix(kind).size());
        uint64_t n = 0;
        auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
        // Only an id that is a number to its last character raises the counter: "12" raises it to
        // at least 12, while "12a" or a number too large for 64 bits leaves it alone.
        if (ec == std::errc() && end == id.data() + id.size()) counter = std::max(counter, n);
      }
      if (state.entries.count(cid) != 0) {
        return qv::Status::Error("seed: the CID \"" + cid + "\" is given twice");
      }
      Entry entry;
      entry.record = record;
      entry.record["_cid"] = cid;
      entry.seq = ++state.seq;
      // Replace changes only the record, so this mark stays and Objects can still tell seeded
      // entries from created ones.
      entry.seeded = true;
      state.entries.emplace(cid, std::move(entry));
      // The first account and the first user become the current ones; "current" in the seed, read
      // below, can override them or name a record of another kind.
      if (state.current.count(kind) == 0 && (kind == "account" || kind == "user")) {
        state.current[kind] = cid;
      }
    }
  }
  if (const Json* current = Member(seed, "current"); current != nullptr) {
    if (!current->is_object()) return qv::Status::Error("seed: \"current\" must be an object");
    for (const auto& [kind, cid] : current->items()) {
      if (!cid.is_string() || state.entries.count(cid.get<std::string>()) == 0 ||
          KindOfCid(cid.get<std::string>()) != kind) {
        return qv::Status::Error("seed: \"current\" names no seeded " + kind + " (" + cid.dump() +
                                 ")");
      }
      state.current[kind] = cid.get<std::string>();
    }
  }
  return state;
}

// The new state is built outside the lock, and a failure returns before anything is touched. Seed
// and state then change together, so Reset rebuilds from the seed last accepted.
qv::Status Store::LoadSeed(const Json& seed) {
  auto state = StateFromSeed(seed);
  if (!state.ok()) return state.status();
  std::lock_guard<std::mutex> lock(mu_);
  seed_ = seed;
  state_ = std::move(state).value();
  return qv::Status::OK();
}

// Counters are rebuilt as well, so new CIDs start over from the seed's numbers.
void Store::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  auto state = StateFromSeed(seed_);
  state_ = state.ok() ? std::move(state).value() : State{};
}

uint64_t Store::Now() const {
  if (options_.now) return options_.now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// Without a current user the fixed CID is used, whether or not such a record exists.
std::string Store::ModifierLocked() const {
  auto it = state_.current.find("user");
  return it == state_.current.end() ? "/user/1" : it->second;
}

// The counter only goes up, so the number of a deleted record is not given out again until a reset
// or a new seed.
std::string Store::NewCidLocked(const std::string& kind) {
  std::string cid;
  do {
    cid = CidPrefix(kind) + std::to_string(++state_.counters[kind]);
  } while (state_.entries.count(cid) != 0);
  return cid;
}

std::string Store::NewUuidLocked() {
  uint64_t hi = rng_(), lo = rng_();
  // Low bits 0xABCD of hi turn into 0x4BCD, so the third group begins with 4; the top two bits of
  // lo become 10, so the fourth begins with 8, 9, a or b.
  hi = (hi & ~0xF000ULL) | 0x4000ULL;              // version 4
  lo = (lo & ~(0xC0ULL << 56)) | (0x80ULL << 56);  // RFC 4122 variant
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return buf;
}

std::string Store::NewSecretLocked() {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng_()));
  return buf;
}

// Only forms the CID; callers must check that a record exists. When the kind has no current
// record, "current" is taken as an ordinary id, for example "/graph/current".
std::string Store::ResolveCidLocked(const std::string& kind, const std::string& id) const {
  if (id == "current") {
    auto it = state_.current.find(kind);
    if (it != state_.current.end()) return it->second;
  }
  return CidPrefix(kind) + id;
}

std::string Store::ResolveCid(const std::string& kind, const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  return ResolveCidLocked(kind, id);
}

// The record is a copy, so the added members reach the reply but not the store. They are empty,
// and a member the record already has is left alone.
Json Store::WithExtras(const std::string& kind, Json record, const QueryParams& params) const {
  if (kind != "metric_cluster" || !record.is_object()) return record;
  for (const auto& [name, value] : params) {
    if (name != "extra") continue;
    if (value == "_matching_metrics" && !record.contains("_matching_metrics")) {
      record["_matching_metrics"] = Json::array();
    } else if (value == "_matching_uuid_metrics" && !record.contains("_matching_uuid_metrics")) {
      record["_matching_uuid_metrics"] = Json::object();
    }
  }
  return record;
}

// Brings the bundle's checks in line with its brokers. If brokers A and B had checks 1 and 2 and
// the list is now B and C, check 2 stays, C gets a new check, and check 1 is erased at the end.
// When brokers is missing or not a list, all the bundle's checks go.
void Store::SyncChecksLocked(const std::string& bundle_cid, Json& bundle) {
  // The checks the bundle had, by collector, so a collector that stays keeps its check.
  std::vector<std::pair<std::string, std::string>> existing;  // broker, check CID
  for (const auto& [cid, entry] : state_.entries) {
    if (entry.owner == bundle_cid) existing.emplace_back(TextMember(entry.record, "_broker"), cid);
  }
  // The map yields "/check/10" before "/check/9"; sorting by seq restores creation order, which
  // decides the check taken first when a broker is listed twice.
  std::sort(existing.begin(), existing.end(), [&](const auto& a, const auto& b) {
    return state_.entries[a.second].seq < state_.entries[b.second].seq;
  });
  const bool active =
      TextMember(bundle, "status").empty() || TextMember(bundle, "status") == "active";
  Json checks = Json::array(), uuids = Json::array(), urls = Json::array();
  const Json* brokers = Member(bundle, "brokers");
  if (brokers != nullptr && brokers->is_array()) {
    for (const auto& b : *brokers) {
      if (!b.is_string()) continue;
      const std::string broker = b.get<std::string>();
      std::string check_cid;
      auto it = std::find_if(existing.begin(), existing.end(),
                             [&](const auto& e) { return e.first == broker; });
      if (it != existing.end()) {
        check_cid = it->second;
        // Taken out once used, so a broker listed twice gets two checks, and what remains after
        // the loop is claimed by no broker.
        existing.erase(it);
      } else {
        check_cid = NewCidLocked("check");
        // The broker record's first _details entry supplies external_host, else ipaddress;
        // loopback stands in when neither is there or the broker has no record.
        std::string host = "127.0.0.1";
        if (auto bit = state_.entries.find(broker); bit != state_.entries.end()) {
          const Json* details = Member(bit->second.record, "_details");
          if (details != nullptr && details->is_array() && !details->empty()) {
            std::string h = TextMember((*details)[0], "external_host");
            if (h.empty()) h = TextMember((*details)[0], "ipaddress");
            if (!h.empty()) host = h;
          }
        }
        const std::string uuid = NewUuidLocked();
        Entry entry;
        entry.seq = ++state_.seq;
        entry.owner = bundle_cid;
        entry.record = Json::object();
        entry.record["_active"] = active;
        entry.record["_broker"] = broker;
        entry.record["_check_bundle"] = bundle_cid;
        entry.record["_check_uuid"] = uuid;
        entry.record["_cid"] = check_cid;
        entry.record["_details"] = Json::object();
        entry.record["_reverse_urls"] =
            Json::array({"quorvane_reverse://" + host + ":43191/check/" + uuid});
        state_.entries[check_cid] = std::move(entry);
      }
      Json& check = state_.entries[check_cid].record;
      // Kept checks need this too, since the bundle's status may have changed since they were
      // made.
      check["_active"] = active;
      checks.push_back(check_cid);
      uuids.push_back(check["_check_uuid"]);
      for (const auto& url : check["_reverse_urls"]) urls.push_back(url);
    }
  }
  for (const auto& [broker, cid] : existing) state_.entries.erase(cid);
  bundle["_checks"] = std::move(checks);
  bundle["_check_uuids"] = std::move(uuids);
  bundle["_reverse_connection_urls"] = std::move(urls);

  if (!options_.fill_config_keys) return;
  auto cfg = bundle.find("config");
  if (cfg == bundle.end() || !cfg->is_object()) return;
  // Filled only where absent, so a value sent by the client or carried over by KeepOnReplaceLocked
  // stands.
  if (!cfg->contains("reverse:secret_key")) (*cfg)["reverse:secret_key"] = NewSecretLocked();
  // The URL contains the first check's UUID, so this must follow the assignment of _check_uuids
  // and needs at least one check.
  if (TextMember(bundle, "type") == "httptrap" && !cfg->contains("submission_url") &&
      !bundle["_check_uuids"].empty()) {
    std::string secret = TextMember(*cfg, "secret");
    if (secret.empty()) secret = "mys3cr3t";
    (*cfg)["submission_url"] = "https://127.0.0.1:443/module/httptrap/" +
                               bundle["_check_uuids"][0].get<std::string>() + "/" + secret;
  }
}

void Store::DeleteOwnedLocked(const std::string& owner_cid) {
  for (auto it = state_.entries.begin(); it != state_.entries.end();) {
    if (it->second.owner == owner_cid) {
      it = state_.entries.erase(it);
    } else {
      ++it;
    }
  }
}

// Writes the owned members over whatever the client sent; others, even unlisted ones beginning
// with "_", pass through. The clock is read once, so creation and modification times agree.
void Store::FillOnCreateLocked(const std::string& kind, const std::string& cid, Json& record) {
  const uint64_t now = Now();
  for (const auto& key : OwnedKeys(kind)) {
    if (key == "_cid") {
      record[key] = cid;
    } else if (key == "_created" || key == "_last_modified" || key == "_acknowledged_on") {
      record[key] = now;
    } else if (IsModifierKey(key) || key == "_created_by" || key == "_acknowledged_by") {
      record[key] = ModifierLocked();
    } else if (key == "_active") {
      record[key] = true;
    } else if (key == "_dashboard_uuid") {
      record[key] = NewUuidLocked();
    } else {
      record.erase(key);  // filled below
    }
  }
  if (kind == "check_bundle") SyncChecksLocked(cid, record);
}

// The record comes in as the client's body and leaves ready to store, while stored is the version
// read earlier.
void Store::KeepOnReplaceLocked(const std::string& kind, const std::string& cid, const Json& stored,
                                Json& record) {
  // Members beginning with "_" belong to the service: what the client sends for them is
  // ignored and the stored values stay (an account's usage, a collector's details, ...).
  for (auto it = record.begin(); it != record.end();) {
    it = it.key().rfind('_', 0) == 0 ? record.erase(it) : std::next(it);
  }
  for (const auto& [key, value] : stored.items()) {
    if (key.rfind('_', 0) == 0) record[key] = value;
  }
  record["_cid"] = cid;
  // Of the restored members only the modification time and the modifier are stamped anew here;
  // _created, for one, keeps its old value.
  for (const auto& key : OwnedKeys(kind)) {
    if (key == "_last_modified") record[key] = Now();
    if (IsModifierKey(key)) record[key] = ModifierLocked();
  }
  if (kind == "check_bundle") {
    const Json* old_cfg = Member(stored, "config");
    auto cfg = record.find("config");
    if (old_cfg != nullptr && old_cfg->is_object() && cfg != record.end() && cfg->is_object()) {
      // A client that omits these two keeps the old values, and one that sends its own wins. This
      // runs before SyncChecksLocked, which could otherwise generate a new secret key.
      for (const char* key : {"reverse:secret_key", "submission_url"}) {
        if (old_cfg->contains(key) && !cfg->contains(key)) (*cfg)[key] = (*old_cfg)[key];
      }
    }
    SyncChecksLocked(cid, record);
  }
}

Outcome Store::Create(const std::string& kind, Json body) {
  if (!body.is_object()) return ErrorOutcome(400, "the request body must be a JSON object");
  std::lock_guard<std::mutex> lock(mu_);
  // The body is tested first, so a rejected request uses up no number.
  const std::string cid = NewCidLocked(kind);
  const uint64_t seq = ++state_.seq;  // before the bundle's checks, so it lists first
  FillOnCreateLocked(kind, cid, body);
  Entry entry;
  entry.record = body;
  entry.seq = seq;
  state_.entries[cid] = std::move(entry);
  return Outcome{200, std::move(body)};
}

Outcome Store::Get(const std::string& kind, const std::string& id, const QueryParams& params) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string cid = ResolveCidLocked(kind, id);
  auto it = state_.entries.find(cid);
  // A record stored under this kind wins; otherwise "/check_bundle_metrics/7" shows the metrics of
  // "/check_bundle/7", as an empty list when it has none.
  if (it == state_.entries.end() && kind == "check_bundle_metrics") {
    // The metrics of a check bundle are a view of the bundle under the same number.
    auto bundle = state_.entries.find(CidPrefix("check_bundle") + id);
    if (bundle != state_.entries.end()) {
      Json view = Json::object();
      view["_cid"] = cid;
      const Json* metrics = Member(bundle->second.record, "metrics");
      view["metrics"] = metrics != nullptr ? *metrics : Json::array();
      return Outcome{200, std::move(view)};
    }
  }
  if (it == state_.entries.end()) return ErrorOutcome(404, NotFound(cid));
  return Outcome{200, WithExtras(kind, it->second.record, params)};
}

Outcome Store::List(const std::string& kind, const QueryParams& params) {
  std::lock_guard<std::mutex> lock(mu_);
  // The closing slash keeps kinds apart: "/check/" does not match "/check_bundle/7". The scan
  // starts at the first key with the prefix and ends at the first without it.
  const std::string prefix = CidPrefix(kind);
  std::vector<const Entry*> found;
  for (auto it = state_.entries.lower_bound(prefix);
       it != state_.entries.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    // Filters see the stored record, before WithExtras adds anything. The pointers stay valid
    // because the lock is held to the end.
    if (RecordMatches(it->second.record, params)) found.push_back(&it->second);
  }
  std::sort(found.begin(), found.end(),
            [](const Entry* a, const Entry* b) { return a->seq < b->seq; });
  Json list = Json::array();
  for (const Entry* e : found) list.push_back(WithExtras(kind, e->record, params));
  return Outcome{200, std::move(list)};
}

// Works in two locked steps with the hook between them. The mutex is free while the hook runs, so
// a pause does not hold up other requests and the hook may call the store without deadlock.
Outcome Store::Replace(const std::string& kind, const std::string& id, Json body,
                       const std::function<void()>& between_read_and_write) {
  if (!body.is_object()) return ErrorOutcome(400, "the request body must be a JSON object");
  std::string cid;
  std::string target;  // the CID actually written (the bundle behind a metrics view)
  Json stored;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cid = ResolveCidLocked(kind, id);
    target = cid;
    if (state_.entries.count(cid) == 0 && kind == "check_bundle_metrics") {
      target = CidPrefix("check_bundle") + id;
    }
    auto it = state_.entries.find(target);
    if (it == state_.entries.end()) return ErrorOutcome(404, NotFound(cid));
    stored = it->second.record;
  }
  // The read above and the write below are apart on purpose: a hook here shows what a client
  // loses when two writers work from the same read.
  if (between_read_and_write) between_read_and_write();
  std::lock_guard<std::mutex> lock(mu_);
  // Looked up again because a delete, reset or new seed during the hook can have removed the
  // entry.
  auto it = state_.entries.find(target);
  if (it == state_.entries.end()) return ErrorOutcome(404, NotFound(cid));
  if (target != cid) {
    // Only metrics is taken from the body; the rest of the bundle comes from the first read. A
    // body without metrics empties the list.
    Json bundle = stored;
    const Json* metrics = Member(body, "metrics");
    bundle["metrics"] = metrics != nullptr ? *metrics : Json::array();
    KeepOnReplaceLocked("check_bundle", target, stored, bundle);
    // SyncChecksLocked may have added and removed checks since the lookup, so this relies on the
    // map keeping iterators to other entries valid, as std::map does.
    it->second.record = bundle;
    Json view = Json::object();
    view["_cid"] = cid;
    view["metrics"] = bundle["metrics"];
    return Outcome{200, std::move(view)};
  }
  KeepOnReplaceLocked(kind, cid, stored, body);
  it->second.record = body;
  return Outcome{200, std::move(body)};
}

Outcome Store::Delete(const std::string& kind, const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string cid = ResolveCidLocked(kind, id);
  auto it = state_.entries.find(cid);
  if (it == state_.entries.end()) return ErrorOutcome(404, NotFound(cid));
  state_.entries.erase(it);
  DeleteOwnedLocked(cid);
  // Afterwards "current" no longer leads to the deleted record, and if it was the current user,
  // ModifierLocked falls back to its fixed CID.
  for (auto cur = state_.current.begin(); cur != state_.current.end();) {
    cur = cur->second == cid ? state_.current.erase(cur) : std::next(cur);
  }
  return Outcome{204, nullptr};
}

// An empty kind means all kinds. Checks made by SyncChecksLocked count as unseeded even when their
// bundle came from the seed, and records are returned as stored, without extras.
Json Store::Objects(bool include_seeded, const std::string& kind) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<const Entry*> found;
  for (const auto& [cid, entry] : state_.entries) {
    if (entry.seeded && !include_seeded) continue;
    if (!kind.empty() && KindOfCid(cid) != kind) continue;
    found.push_back(&entry);
  }
  std::sort(found.begin(), found.end(),
            [](const Entry* a, const Entry* b) { return a->seq < b->seq; });
  Json list = Json::array();
  for (const Entry* e : found) list.push_back(e->record);
  return list;
}

}  // namespace standin
