// quorvaneCheck: the resource wrapper of a check. It embeds one service check
// bundle record and turns the configuration of a quorvane_check resource into
// that record (ParseConfig, Fixup, Validate), and sends it (Create, Update).
//
// Also here: the translator contract between a check-type block and the
// service's check type and configuration keys (writer, reader, set hash), and
// the two dispatch operations that choose a translator, by block name when the
// configuration is turned into a record and by the service's type when a
// fetched record is read back.
//
// A wrapper belongs to one handler call; nothing here is shared or locked.
// Every failure comes back as a Status in the "context: cause" chain.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/check_bundle.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/value.h"

namespace api {
class API;
}

namespace quorvane {

// A record list that may be absent (sent as null) read as a plain list.
template <typename T>
const T& orEmpty(const T& v) {
  return v;
}
template <typename T>
const T& orEmpty(const std::optional<T>& v) {
  static const T kEmpty{};
  return v ? *v : kEmpty;
}

// The service's name of a check type ("http", "ping_icmp", ...).
using apiCheckType = std::string;

class quorvaneCheck : public api::CheckBundle {
 public:
  quorvaneCheck() = default;
  explicit quorvaneCheck(api::CheckBundle b) : api::CheckBundle(std::move(b)) {}

  // The configuration map; the non-const form makes an absent one present, so
  // writers can always add keys (check->config()["port"] = "443").
  api::CheckBundleConfig& config();
  const api::CheckBundleConfig& config() const;

  // Fills the record from the resource data, runs the check-type writer, Fixup
  // and Validate. Stops at the first failure.
  qv::Status ParseConfig(framework::ResourceData* d);
  // What the CloudWatch type derives from the period. Never fails.
  qv::Status Fixup();
  // Rejects records the service must not receive.
  qv::Status Validate() const;
  // Creates the check bundle and copies only its CID into this record.
  qv::Status Create(api::API& client);
  // Replaces the check bundle at this record's CID: "Unable to update check
  // bundle %s: {{err}}".
  qv::Status Update(api::API& client);

  // Whether the Target came from the configuration; otherwise a writer that
  // derives the target may replace it (it was only carried over from the prior
  // state).
  bool targetConfigured() const { return targetConfigured_; }
  // A target a writer derives (from a URL or an address): it fills an empty
  // Target and replaces one the configuration does not set.
  void deriveTarget(const std::string& host) {
    if (Target.empty() || !targetConfigured_) Target = host;
  }

 private:
  bool targetConfigured_ = true;
};

// The new-check template: metric limit -1, period 60 s, timeout 10 s, status
// "active", an empty configuration map.
quorvaneCheck newQuorvaneCheck();

// Translator contract. A writer is given the check being filled (changed in
// place) and the block's elements, each an element map holding every attribute
// of the block's element schema (unset ones at their zero value or default).
// It sets the record's Type first, then configuration keys through config();
// the Target is set by the type's target rule after it. A reader is given the fetched check
// and the resource data and stores its one block. A set hash takes one element
// and returns the CRC-32 of the element's canonical text.
using checkConfigToAPIFunc = qv::Status (*)(quorvaneCheck* check,
                                            const framework::Value::List& elements);
using checkAPIToStateFunc = qv::Status (*)(quorvaneCheck* check, framework::ResourceData* d);

// Runs the writer of every check-type block present in d, then its target
// rule (writeCheckType); a writer's error is
// wrapped as "Unable to parse type %q: {{err}}". Blocks are visited in the
// registry's fixed order, so with several blocks the last one's type stays.
qv::Status checkConfigToAPI(quorvaneCheck* check, framework::ResourceData* d);

// Runs the reader of the record's service type: "check type %q not supported"
// when there is none, "unable to parse the API config for %q: {{err}}" around a
// reader's failure.
qv::Status parseCheckTypeConfig(quorvaneCheck* check, framework::ResourceData* d);

// "active" -> true, "disabled" -> false; anything else logs a PROVIDER BUG line
// and gives false.
bool checkAPIStatusToBool(const std::string& status);

}  // namespace quorvane
