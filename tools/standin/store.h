// The in-memory object store of the stand-in service.
//
// Holds every record by its CID ("/check_bundle/7"), hands out CIDs "/<kind>/<n>" with a
// counter per kind, and fills the members the service owns (creation and change times, who
// changed it, a check bundle's checks, UUIDs and reverse URLs, a dashboard's UUID) the way the
// real service does. A replace keeps those members and ignores what the client sent for them.
//
// Thread-safe: one mutex guards the store. Replace can run a hook between reading the stored
// record and writing the new one, with the lock released, so tests can show lost updates.
// Nothing throws to the caller; every failure is an Outcome with an HTTP status and JSON body.
#ifndef QV_TOOLS_STANDIN_STORE_H_
#define QV_TOOLS_STANDIN_STORE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "json.h"
#include "search.h"

namespace standin {

// The object kinds of the service: the path prefixes without their slash.
const std::vector<std::string>& Kinds();
bool IsKind(std::string_view kind);

struct StoreOptions {
  // Seconds since the epoch for the time members; the system clock when empty.
  std::function<uint64_t()> now;
  // Add the keys the service puts into a check bundle's config ("reverse:secret_key", and
  // "submission_url" for httptrap checks) when the client did not send them.
  bool fill_config_keys = true;
};

class Store {
 public:
  explicit Store(StoreOptions options = {});

  // Replaces the whole store by the records of seed (see seed.json for the format). On a
  // failure the store is left as it was.
  qv::Status LoadSeed(const Json& seed);
  // Back to the records of the last seed loaded.
  void Reset();

  // The operations of the REST API; id is the part of the CID after "/<kind>/", "current"
  // for the seeded current account or user.
  Outcome Create(const std::string& kind, Json body);
  Outcome Get(const std::string& kind, const std::string& id, const QueryParams& params);
  Outcome List(const std::string& kind, const QueryParams& params);
  Outcome Replace(const std::string& kind, const std::string& id, Json body,
                  const std::function<void()>& between_read_and_write = nullptr);
  Outcome Delete(const std::string& kind, const std::string& id);

  // The completed CID of a request ("current" resolved); empty when unknown.
  std::string ResolveCid(const std::string& kind, const std::string& id);

  // Every stored record, in creation order; seeded ones only when asked, of one kind when
  // kind is not empty.
  Json Objects(bool include_seeded, const std::string& kind);

 private:
  struct Entry {
    Json record;
    uint64_t seq = 0;
    bool seeded = false;
    std::string owner;  // a derived check names its check bundle
  };
  struct State {
    std::map<std::string, Entry> entries;        // by CID
    std::map<std::string, uint64_t> counters;    // by kind
    std::map<std::string, std::string> current;  // kind -> CID
    uint64_t seq = 0;
  };

  static qv::Result<State> StateFromSeed(const Json& seed);
  std::string ResolveCidLocked(const std::string& kind, const std::string& id) const;
  std::string NewCidLocked(const std::string& kind);
  std::string NewUuidLocked();
  std::string NewSecretLocked();
  uint64_t Now() const;
  std::string ModifierLocked() const;
  Json WithExtras(const std::string& kind, Json record, const QueryParams& params) const;
  void FillOnCreateLocked(const std::string& kind, const std::string& cid, Json& record);
  void KeepOnReplaceLocked(const std::string& kind, const std::string& cid, const Json& stored,
                           Json& record);
  void SyncChecksLocked(const std::string& bundle_cid, Json& bundle);
  void DeleteOwnedLocked(const std::string& owner_cid);

  StoreOptions options_;
  std::mutex mu_;
  Json seed_;
  State state_;
  std::mt19937_64 rng_;
};

}  // namespace standin

#endif  // QV_TOOLS_STANDIN_STORE_H_
