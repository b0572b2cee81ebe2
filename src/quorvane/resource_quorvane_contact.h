// The quorvane_contact_group resource: one contact group of the service (who is
// told about an alert of each severity, by which contact methods, with which
// reminders and escalations), identified by its CID. resourceContactGroup
// builds the definition (schema, five handlers, pass-through importer); the
// handlers build the service's ContactGroup record directly from the
// configuration with getContactGroupInput and write the fetched record back
// with contactGroupRead.
//
// Handlers keep no state of their own and share only the provider's API client,
// so they may run at once. The description tables are built on first use (the
// start-up step forces it) and only read afterwards. Errors come back as Status
// values; nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/contact_group.h"
#include "api/json_record.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/value.h"
#include "quorvane/descriptions.h"
#include "quorvane/validators.h"

namespace quorvane {

// Description tables of the top level and of the blocks (irc has none).
const attrDescrs& contactGroupDescriptions();
const attrDescrs& contactGroupAlertOptionDescriptions();
const attrDescrs& contactGroupEmailDescriptions();
const attrDescrs& contactGroupHTTPDescriptions();
const attrDescrs& contactGroupIRCDescriptions();
const attrDescrs& contactGroupPagerDutyDescriptions();
const attrDescrs& contactGroupSlackDescriptions();
const attrDescrs& contactGroupSMSDescriptions();
const attrDescrs& contactGroupVictorOpsDescriptions();
const attrDescrs& contactGroupXMPPDescriptions();

// "json", "params" and "GET", "POST".
const validStringValues& validContactGroupHTTPFormats();
const validStringValues& validContactGroupHTTPMethods();

// The long message sent with a slack contact when the configuration gives none.
extern const char contactGroupSlackLongMessage[];

// Contact-info records: the JSON text carried in the Info of an external
// contact of the methods http, pagerduty, slack and victorops. Every member is
// always written, in this order; numbers travel as JSON strings. The numbers
// are always present (the optional only selects the JSON codec's number-as-text
// form); read an absent one as 0.
struct contactHTTPInfo {
  std::string Address;  // "url"
  std::string Format;   // "params"
  std::string Method;   // "method"
  static const api::json::Fields<contactHTTPInfo>& JSONFields();
};

struct contactPagerDutyInfo {
  std::optional<int64_t> FallbackGroupCID = 0;  // "failover_group"
  std::string ServiceKey;                       // "service_key"
  std::string WebhookURL;                       // "webhook_url"
  static const api::json::Fields<contactPagerDutyInfo>& JSONFields();
};

struct contactSlackInfo {
  std::optional<int64_t> Buttons = 0;  // "buttons": 1 or 0
  std::string Channel;                 // "channel"
  std::optional<int64_t> FallbackGroupCID = 0;
  std::string Team;
  std::string Username;
  static const api::json::Fields<contactSlackInfo>& JSONFields();
};

struct contactVictorOpsInfo {
  std::string APIKey;  // "api_key"
  std::optional<int64_t> Critical = 0;
  std::optional<int64_t> FallbackGroupCID = 0;
  std::optional<int64_t> Info = 0;
  std::string Team;
  std::optional<int64_t> Warning = 0;
  static const api::json::Fields<contactVictorOpsInfo>& JSONFields();
};

std::shared_ptr<framework::Resource> resourceContactGroup();

qv::Status contactGroupCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status contactGroupRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status contactGroupUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status contactGroupDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> contactGroupExists(framework::ResourceData* d, const framework::Meta& meta);

// The configuration as the service's record, checked as a whole; the first
// problem found as the error.
qv::Result<api::ContactGroup> getContactGroupInput(framework::ResourceData* d);

// The blocks rebuilt from a fetched record: one element map per block element.
// held: the alert_option set the accessor holds; an element of it with only a
// severity (and a zero reminder) is read back as held, since the record keeps
// nothing for it.
framework::Value::List contactGroupAlertOptionsToState(
    const api::ContactGroup& cg, const framework::Value& held = framework::Value());
framework::Value::List contactGroupEmailToState(const api::ContactGroup& cg);
framework::Value::List contactGroupIRCToState(const api::ContactGroup& cg);
framework::Value::List contactGroupSMSToState(const api::ContactGroup& cg);
framework::Value::List contactGroupXMPPToState(const api::ContactGroup& cg);
qv::Result<framework::Value::List> contactGroupHTTPToState(const api::ContactGroup& cg);
qv::Result<framework::Value::List> contactGroupPagerDutyToState(const api::ContactGroup& cg);
qv::Result<framework::Value::List> contactGroupSlackToState(const api::ContactGroup& cg);
qv::Result<framework::Value::List> contactGroupVictorOpsToState(const api::ContactGroup& cg);

// The set hash of one alert_option element, from the canonical text of
// severity (hex), escalate_after and reminder (as whole seconds) and escalate_to.
framework::HashCode contactGroupAlertOptionsChecksum(framework::Value& v);
// That canonical text.
std::string contactGroupAlertOptionsCanonical(const framework::Value& v);

}  // namespace quorvane
