/*
 * Translates a contact group between its configuration blocks and the API record, and defines the
 * resource with its schema and operations. Create and update build the record through
 * getContactGroupInput and end with contactGroupRead, so the state is filled from what the service
 * holds and not from what was sent. Contacts sit in two lists of the record, external ones and
 * users, each tagged with a method string that writer and reader must spell alike. Reminders and
 * escalations sit in slots indexed by severity less one. The plan check runs the same helpers as
 * the builder on a partly filled record.
 */
#include "quorvane/resource_quorvane_contact.h"

#include <map>
#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "base/mask.h"
#include "framework/set.h"
#include "quorvane/contact_group_cid.h"
#include "quorvane/contact_group_kept.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/duration.h"
#include "quorvane/duration_state.h"
#include "quorvane/element.h"
#include "quorvane/lifecycle.h"
#include "quorvane/log.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/tags.h"

namespace quorvane {

using api::json::kString;
using api::json::Member;
using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

// The number of slots in the reminder and escalation lists. The attribute checks, the descriptions
// and the error texts spell the limit out as 5, so they have to change along with it.
constexpr int kSeverities = 5;
// Used both as the schema's default and by validateContactGroupConfig when the attribute is
// absent, so that the plan judges the same window the apply would send.
constexpr char kAggregationWindowDefault[] = "300s";

// Whole seconds of a duration text; a text that does not parse (or a negative
// duration, which the attribute checks refuse) counts as zero.
uint64_t durationSeconds(const std::string& text) {
  // The division drops fractions: one and a half seconds gives 1, and half a second gives 0. A
  // result of 0 can therefore also come from a valid duration shorter than a second.
  auto d = parseDuration(text);
  if (!d.ok() || *d <= 0) return 0;
  return static_cast<uint64_t>(*d / kSecond);
}

// The number inside a fallback contact group CID (0 when not given).
qv::Result<int64_t> fallbackID(const Value::Map& e) {
  // The empty text returns early and never reaches the CID parser. A CID that does not parse is an
  // error, which ends the building of the whole record.
  std::string cid = text(e, "contact_group_fallback");
  if (cid.empty()) return int64_t{0};
  qv::Result<int64_t> id = failoverGroupCIDToID(cid);
  if (!id.ok()) return id.status().WrapTemplate("error reading contact group CID: {{err}}");
  return id;
}

// A fallback contact group CID as it reads back; one that names no group as
// written (refused when sent).
std::string fallbackAsRead(const Value& v) {
  // The trip through the number drops leading zeros: "/contact_group/007" becomes 7 and then
  // "/contact_group/7". A value that is not a string, such as a null, counts as an empty text.
  std::string cid = v.kind() == Value::Kind::kString ? v.AsString() : std::string();
  if (cid.empty()) return cid;
  qv::Result<int64_t> id = failoverGroupCIDToID(cid);
  return id.ok() ? failoverGroupIDToCID(*id) : cid;
}

// T has to describe its JSON members, as the contact info structs do through JSONFields. The text
// returned becomes the info of an external contact, which infoToState decodes again on reading.
// The label is used in the error message alone.
template <typename T>
qv::Result<std::string> encodeInfo(const T& info, const char* label) {
  qv::Result<std::string> j = api::json::Encode(info);
  if (!j.ok()) {
    return j.status().WrapTemplate(
        qv::Sprintf("error marshalling %s JSON config string: {{err}}", label));
  }
  return j;
}

// Addresses become external contacts and users user contacts; an element with
// neither is refused when required says so.
qv::Status addressOrUserContacts(framework::ResourceData* d, const char* block, bool required,
                                 api::ContactGroup* cg) {
  // The block name doubles as the contact's method, which works because the readers of email, sms
  // and xmpp search for those same words. Both contact lists are dereferenced without a test, so
  // cg must come from NewContactGroup. On an error the contacts added so far stay in cg, and the
  // caller has to discard it.
  for (const Value::Map& e : blocks(d, block)) {
    std::string address = text(e, "address");
    std::string user = text(e, "user");
    if (!address.empty()) cg->Contacts.External->push_back({address, block});
    if (!user.empty()) cg->Contacts.Users->push_back({"", block, user});
    if (address.empty() && user.empty() && required) {
      return qv::Errorf("In type %s, either %s or %s must be specified", block, "address", "user");
    }
  }
  return qv::Status::OK();
}

// Looks at the external list alone: a user contact with the same method does not count, and a
// record without the list has none.
bool hasExternal(const api::ContactGroup& cg, const std::string& method) {
  if (!cg.Contacts.External) return false;
  for (const auto& c : *cg.Contacts.External) {
    if (c.Method == method) return true;
  }
  return false;
}

// The reminders and escalations of the alert_option elements, one slot per
// severity.
qv::Status alertOptionsInto(const std::vector<Value::Map>& options, api::ContactGroup* cg) {
  // Expects cg to have its five reminder and five escalation slots already, as NewContactGroup
  // makes them; the indexing below does not check the list sizes.
  for (const Value::Map& e : options) {
    int64_t severity = integer(e, "severity");
    // Only severities 1 to 5 have a slot; 0 passes the attribute check but would
    // address no slot (and anything else none at all), so say so.
    if (severity < 1 || severity > kSeverities) {
      return qv::Errorf(
          "Invalid alert_option severity specified (%d): severity must be between 1 and 5",
          severity);
    }
    // Severity 1 is slot 0 and severity 5 is slot 4. The reference stays valid through the loop
    // body because neither list is resized.
    auto& escalation = (*cg->Escalations)[static_cast<size_t>(severity - 1)];
    if (std::string after = text(e, "escalate_after"); !after.empty()) {
      // The escalation is created just when there is something to put in it. An empty slot means
      // no escalation, and contactGroupAlertOptionsToState relies on that difference when it reads
      // the record back.
      if (uint64_t secs = durationSeconds(after); secs != 0) {
        if (!escalation) escalation.emplace();
        escalation->After = secs;
      }
    }
    // Either key may be the one that creates the escalation, so emplace must be guarded here as
    // well: an unguarded call would throw away the time set just above.
    if (std::string to = text(e, "escalate_to"); !to.empty()) {
      if (!escalation) escalation.emplace();
      escalation->ContactGroupCID = to;
    }
    // The reminder is assigned for every element, even without one given, so a later element of
    // the same severity would replace an earlier reminder with 0. The escalation fields would
    // merge instead.
    std::string reminder = text(e, "reminder");
    (*cg->Reminders)[static_cast<size_t>(severity - 1)] =
        durationSeconds(reminder.empty() ? "0s" : reminder);
  }
  return qv::Status::OK();
}

// The service keeps one alert option per severity, so a second block for a
// severity would be dropped and planned again at every run. The checks that
// building the record makes are made here too, once the values they need are
// known, so that the plan refuses what the apply would.
framework::Diagnostics validateContactGroupConfig(const Value::Map& config) {
  // The checks run in stages: repeated severities, then contacts without address or user, then the
  // record itself. A stage that finds errors ends the function, so the last one works on elements
  // that passed the earlier ones.
  framework::Diagnostics d;
  auto options = config.find("alert_option");
  if (options == config.end() || !options->second.IsWhollyKnown()) return d;
  std::vector<Value::Map> elements = blocks(options->second);
  std::map<int64_t, int> seen;
  for (const Value::Map& e : elements) {
    int64_t severity = integer(e, "severity");
    if (severity < 0 || severity > kSeverities) return d;  // the attribute's own check refuses it
    // The test is for exactly 2, so each repeated severity is reported once: three blocks for
    // severity 4 count 1, 2, 3 and give a single error.
    if (++seen[severity] == 2) {
      d.errors.push_back(qv::Errorf(
          "alert_option: more than one block for severity %d; the service keeps one alert option "
          "per severity, so give its reminder and escalation in one block",
          severity));
    }
  }
  if (!d.errors.empty()) return d;
  // An element with neither an address nor a user makes no contact.
  for (const char* block : {"email", "sms", "xmpp"}) {
    auto given = config.find(block);
    // A value that depends on something not created yet is left for the apply, because an unknown
    // address must not be mistaken for a missing one.
    if (given == config.end() || !given->second.IsWhollyKnown()) continue;
    for (const Value::Map& e : blocks(given->second)) {
      if (text(e, "address").empty() && text(e, "user").empty()) {
        addErrorAt(
            d, block,
            qv::Errorf("In type %s, either %s or %s must be specified", block, "address", "user"));
      }
    }
  }
  if (!d.errors.empty()) return d;
  // This record exists for the check alone and is dropped at the end. It gets just the window and
  // the alert options, so validateContactGroup sees each other field as NewContactGroup leaves it.
  api::ContactGroup cg = api::NewContactGroup();
  auto window = config.find("aggregation_window");
  // The configuration may still lack the window here, so an absent or null one is replaced by the
  // default before the record is checked.
  if (window != config.end() && !window->second.IsNull()) {
    if (window->second.kind() != Value::Kind::kString) return d;  // unknown until apply
    cg.AggregationWindow = durationSeconds(window->second.AsString());
  } else {
    cg.AggregationWindow = durationSeconds(kAggregationWindowDefault);
  }
  // Severity 0 passes the loop above and is refused here. The record is checked only if its slots
  // were filled without an error, so this stage adds at most one message.
  qv::Status s = alertOptionsInto(elements, &cg);
  if (s.ok()) s = validateContactGroup(cg);
  if (!s.ok()) d.errors.push_back(s);
  return d;
}

}  // namespace

// Sent as the long message of a group that has a slack block and no long message of its own.
// contactGroupRead recognises it by comparing the whole text, so after any edit here, groups that
// still hold the former text would read back as having a long_message set. It has no blanks at
// either end, so trimming leaves it unchanged.
const char contactGroupSlackLongMessage[] =
    "slackformat:\n"
    "long=Check / Metric Name:{name}\n"
    "Status:{status}\n"
    "Severity:{severity}\n"
    "Occurred:{occurred}\n"
    "Value:{value}\n"
    "%(cleared != null) Cleared:{cleared}%\n"
    "%(cleared != null) Clear Value:{clear_value}%\n"
    "%(metric_link != null) More Info:{metric_link}%\n"
    "long=Notes:{metric_notes}\n"
    "long=Link to Alert:{link}";

const attrDescrs& contactGroupDescriptions() {
  // The keys are the attribute names that resourceContactGroup passes to convertToHelperSchema
  // along with this table, so the two lists have to be kept in step. The table is built once and
  // never deleted, as are the block tables below.
  static const attrDescrs* const t = new attrDescrs{
      {"aggregation_window",
       "How long the service gathers alerts before it notifies the group, as a duration "
       "(\"300s\", \"5m\"); the service holds whole seconds"},
      {"alert_option",
       "The reminder and escalation of one severity (1 to 5); one block per severity"},
      {"always_send_clear",
       "Whether the service always notifies the group when an alert clears; false is not sent"},
      {"email", "An email contact: an address, or a user of the account"},
      {"group_type", "The service's type of the contact group, sent as given; free text"},
      {"http", "An HTTP endpoint the service calls with each alert"},
      {"irc", "An IRC contact: a user of the account"},
      {"last_modified",
       "When the contact group was last changed at the service, in seconds since the Unix epoch"},
      {"last_modified_by", "The CID of the user who last changed the contact group"},
      {"long_message",
       "The template of the long alert message (email and the like); read back trimmed; with a "
       "slack block and none given, the service gets a Slack template"},
      {"long_subject", "The template of the long alert message's subject; read back trimmed"},
      {"long_summary", "The template of the long alert summary; read back trimmed"},
      {"name", "The name of the contact group"},
      {"pager_duty", "A PagerDuty service the alerts are sent to"},
      {"short_message", "The template of the short alert message (SMS, chat); read back trimmed"},
      {"short_summary", "The template of the short alert summary; read back trimmed"},
      {"slack", "A Slack channel the alerts are posted to"},
      {"sms", "An SMS contact: a phone number, or a user of the account"},
      {"tags", "Tags of the contact group, each \"category:value\" (a bare word is refused)"},
      {"victorops", "A VictorOps team the alerts are sent to"},
      {"xmpp", "An XMPP contact: an address, or a user of the account"},
  };
  return *t;
}

const attrDescrs& contactGroupAlertOptionDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"escalate_after",
       "How long an alert of this severity stays unacknowledged before it is escalated, as a "
       "duration of at least \"300s\"; the service holds whole seconds"},
      {"escalate_to",
       "The CID of the contact group that unacknowledged alerts of this severity go to "
       "(\"/contact_group/<number>\")"},
      {"reminder",
       "How often the group is reminded of an alert of this severity that is still open, as a "
       "duration; \"0s\" or none for no reminder; the service holds whole seconds"},
      {"severity", "The severity these options apply to, 1 (highest) to 5"},
  };
  return *t;
}

const attrDescrs& contactGroupEmailDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"address", "The email address alerts are sent to; conflicts with user"},
      {"user",
       "The CID of the account's user whose email address alerts are sent to "
       "(\"/user/<number>\"); conflicts with address"},
  };
  return *t;
}

const attrDescrs& contactGroupHTTPDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"address", "The URL the service calls with each alert"},
      {"format", "How the alert is sent: \"json\" (a JSON body) or \"params\" (form parameters)"},
      {"method", "The HTTP method of the call: \"GET\" or \"POST\""},
  };
  return *t;
}

const attrDescrs& contactGroupIRCDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"user", "The CID of the account's user who is told of alerts on IRC (\"/user/<number>\")"},
  };
  return *t;
}

const attrDescrs& contactGroupPagerDutyDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"contact_group_fallback",
       "The CID of the contact group that is notified when PagerDuty cannot be reached "
       "(\"/contact_group/<number>\")"},
      {"service_key", "The integration key of the PagerDuty service: 32 letters and digits"},
      {"webhook_url",
       "The URL, with its scheme, on which PagerDuty reports acknowledgements back to the "
       "service"},
  };
  return *t;
}

const attrDescrs& contactGroupSlackDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"contact_group_fallback",
       "The CID of the contact group that is notified when Slack cannot be reached "
       "(\"/contact_group/<number>\")"},
      {"buttons",
       "Whether the Slack message carries buttons to acknowledge the alert and the like"},
      {"channel", "The Slack channel the alerts are posted to: \"#\" and the channel's name"},
      {"team", "The Slack team (workspace) the channel belongs to"},
      {"username", "Username Slackbot uses in Slack to deliver a notification"},
  };
  return *t;
}

const attrDescrs& contactGroupSMSDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"address", "The phone number the alerts are sent to; conflicts with user"},
      {"user",
       "The CID of the account's user whose phone number the alerts are sent to "
       "(\"/user/<number>\"); conflicts with address"},
  };
  return *t;
}

const attrDescrs& contactGroupVictorOpsDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"contact_group_fallback",
       "The CID of the contact group that is notified when VictorOps cannot be reached "
       "(\"/contact_group/<number>\")"},
      {"api_key", "The VictorOps API key the service posts with"},
      {"critical", "The service's severity (1 to 5) sent to VictorOps as critical"},
      {"info", "The service's severity (1 to 5) sent to VictorOps as info"},
      {"team", "The VictorOps team (routing key) the alerts are sent to"},
      {"warning", "The service's severity (1 to 5) sent to VictorOps as warning"},
  };
  return *t;
}

const attrDescrs& contactGroupXMPPDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"address", "The XMPP address (JID) the alerts are sent to; conflicts with user"},
      {"user",
       "The CID of the account's user whose XMPP address the alerts are sent to "
       "(\"/user/<number>\"); conflicts with address"},
  };
  return *t;
}

const validStringValues& validContactGroupHTTPFormats() {
  // The schema's default for format has to be one of these words. The same goes for the list of
  // methods below and its default.
  static const validStringValues* const v = new validStringValues{"json", "params"};
  return *v;
}

const validStringValues& validContactGroupHTTPMethods() {
  static const validStringValues* const v = new validStringValues{"GET", "POST"};
  return *v;
}

// One member list serves both encoding and decoding, so a renamed key changes what is sent and
// also what can be read from existing contacts. The format travels under the key "params", which
// here is a key and not the format value of that name.
const api::json::Fields<contactHTTPInfo>& contactHTTPInfo::JSONFields() {
  using R = contactHTTPInfo;
  static const api::json::Fields<R> f{
      Member("url", &R::Address),
      Member("params", &R::Format),
      Member("method", &R::Method),
  };
  return f;
}

// FallbackGroupCID holds the group's number, not the CID text: fallbackID makes the number when
// writing and failoverGroupIDToCID turns it back when reading. The numeric member is marked
// kString and the text members are not.
const api::json::Fields<contactPagerDutyInfo>& contactPagerDutyInfo::JSONFields() {
  using R = contactPagerDutyInfo;
  static const api::json::Fields<R> f{
      Member("failover_group", &R::FallbackGroupCID, kString),
      Member("service_key", &R::ServiceKey),
      Member("webhook_url", &R::WebhookURL),
  };
  return f;
}

// Buttons is a number here, 1 or 0 as written by getContactGroupInput, although the attribute is a
// boolean. Like the fallback group's number it is marked kString.
const api::json::Fields<contactSlackInfo>& contactSlackInfo::JSONFields() {
  using R = contactSlackInfo;
  static const api::json::Fields<R> f{
      Member("buttons", &R::Buttons, kString),
      Member("channel", &R::Channel),
      Member("failover_group", &R::FallbackGroupCID, kString),
      Member("team", &R::Team),
      Member("username", &R::Username),
  };
  return f;
}

// The three severity levels and the fallback group are numbers and all carry kString; a number
// added here without it would be handled differently from its neighbours.
const api::json::Fields<contactVictorOpsInfo>& contactVictorOpsInfo::JSONFields() {
  using R = contactVictorOpsInfo;
  static const api::json::Fields<R> f{
      Member("api_key", &R::APIKey),
      Member("critical", &R::Critical, kString),
      Member("failover_group", &R::FallbackGroupCID, kString),
      Member("info", &R::Info, kString),
      Member("team", &R::Team),
      Member("warning", &R::Warning, kString),
  };
  return f;
}

std::shared_ptr<framework::Resource> resourceContactGroup() {
  // A duration, which the service holds in whole seconds.
  auto duration = [](const char* name, const char* min, Value byDefault) {
    // The read side writes durations as seconds, so a configured "5m" comes back as "300s";
    // sameWholeSeconds is what lets the two count as equal. A null byDefault leaves the attribute
    // without a default.
    return attr({.Type = ValueType::kString,
                 .Optional = true,
                 .Default = std::move(byDefault),
                 .ValidateFn = validateFuncs({validateDurationMin(name, min)}),
                 .Equivalent = sameWholeSeconds});
  };
  // Shared by the five message texts. contactGroupRead stores them trimmed, so a text written with
  // surrounding blanks would otherwise show as changed.
  const Schema alertText{.Type = ValueType::kString, .Optional = true, .Equivalent = sameTrimmed};
  // Sent as the group's number, and read back from it: "007" and "7" name one
  // group, while 0 would come back as none.
  const Schema fallback{
      .Type = ValueType::kString,
      .Optional = true,
      .ValidateFn = validateRegexp("contact_group_fallback", "^/contact_group/0*[1-9][0-9]{0,17}$",
                                   "a contact group CID, \"/contact_group/<number>\" (a number "
                                   "from 1)"),
      .Equivalent = sameAsRead(fallbackAsRead)};
  // Used for the three VictorOps levels. Each is required, so a contact written from the
  // configuration carries all three.
  auto severityLevel = [](const char* name) {
    return attr({.Type = ValueType::kInt,
                 .Required = true,
                 .ValidateFn = validateFuncs({validateIntMin(name, 1), validateIntMax(name, 5)})});
  };
  // email, sms and xmpp: an address or a user of the account, not both.
  auto addressOrUser = [](const attrDescrs& descriptions, const std::string& block) {
    // For the block email the prefix is "email.", which places the two names inside their own
    // block. Each attribute then takes the other as its conflict, so an element cannot hold both.
    const exclusiveGroup one(block + ".", {"address", "user"});
    return setBlock(
        {.Optional = true},
        convertToHelperSchema(descriptions,
                              {
                                  {"address", attr({.Type = ValueType::kString,
                                                    .Optional = true,
                                                    .ConflictsWith = one.conflictsOf("address")})},
                                  {"user", attr({.Type = ValueType::kString,
                                                 .Optional = true,
                                                 .ConflictsWith = one.conflictsOf("user"),
                                                 .ValidateFn = validateUserCID("user")})},
                              }));
  };

  // Neither duration has a default, so one left out stays out of the element. An escalate_after
  // that is given is at least 300 seconds, which keeps durationSeconds from turning a valid one
  // into the 0 that alertOptionsInto treats as not given.
  framework::SchemaMap alertOption = convertToHelperSchema(
      contactGroupAlertOptionDescriptions(),
      {
          {"escalate_after", duration("escalate_after", "300s", Value())},
          {"escalate_to", attr({.Type = ValueType::kString,
                                .Optional = true,
                                .ValidateFn = validateContactGroupCID("escalate_to")})},
          {"reminder", duration("reminder", "0s", Value())},
          {"severity", attr({.Type = ValueType::kInt,
                             .Required = true,
                             .ValidateFn = validateFuncs(
                                 {validateIntMin("severity", 0), validateIntMax("severity", 5)})})},
      });
  framework::SchemaMap http = convertToHelperSchema(
      contactGroupHTTPDescriptions(),
      {
          // Endpoints often carry a token or user info.
          {"address", attr({.Type = ValueType::kString,
                            .Required = true,
                            .Sensitive = true,
                            .ValidateFn = validateHTTPURL("address", 0)})},
          {"format",
           attr({.Type = ValueType::kString,
                 .Optional = true,
                 .Default = Value("json"),
                 .ValidateFn = validateStringIn("format", validContactGroupHTTPFormats())})},
          {"method",
           attr({.Type = ValueType::kString,
                 .Optional = true,
                 .Default = Value("POST"),
                 .ValidateFn = validateStringIn("method", validContactGroupHTTPMethods())})},
      });
  // The block has a user and no address, which matches contactGroupIRCToState reading user
  // contacts alone.
  framework::SchemaMap irc = convertToHelperSchema(
      contactGroupIRCDescriptions(), {
                                         {"user", attr({.Type = ValueType::kString,
                                                        .Required = true,
                                                        .ValidateFn = validateUserCID("user")})},
                                     });
  // The key and the URL are both marked sensitive, and contactGroupPagerDutyToState keeps the
  // contact info out of its error message. A secret added to any contact block needs both
  // measures.
  framework::SchemaMap pagerDuty = convertToHelperSchema(
      contactGroupPagerDutyDescriptions(),
      {
          {"contact_group_fallback", attr(fallback)},
          {"service_key", attr({.Type = ValueType::kString,
                                .Required = true,
                                .Sensitive = true,
                                .ValidateFn = validateRegexp("service_key", "^[a-zA-Z0-9]{32}$",
                                                             "32 letters and digits")})},
          {"webhook_url", attr({.Type = ValueType::kString,
                                .Required = true,
                                .Sensitive = true,
                                .ValidateFn = validateHTTPURL("webhook_url", urlSchemeRequired)})},
      });
  // The channel pattern takes "#ops" but refuses "ops", which lacks the sign, and "#my ops", which
  // has a blank. No attribute is marked sensitive, and the slack reader does quote the contact
  // info in its error message; the two belong together.
  framework::SchemaMap slack = convertToHelperSchema(
      contactGroupSlackDescriptions(),
      {
          {"contact_group_fallback", attr(fallback)},
          {"buttons", attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(true)})},
          {"channel", attr({.Type = ValueType::kString,
                            .Required = true,
                            .ValidateFn = validateFuncs({validateRegexp(
                                "channel", "^#[\\S]+$",
                                "\"#\" and the channel's name, without blanks (\"#ops\")")})})},
          {"team", attr({.Type = ValueType::kString, .Required = true})},
          {"username", attr({.Type = ValueType::kString,
                             .Optional = true,
                             .Default = Value("Quorvane"),
                             .ValidateFn = validateFuncs({validateRegexp(
                                 "username", "^[\\S]+$", "a name without blanks")})})},
      });
  // The API key is sensitive, so the reader of this block leaves the contact info out of its
  // errors as well.
  framework::SchemaMap victorOps = convertToHelperSchema(
      contactGroupVictorOpsDescriptions(),
      {
          {"contact_group_fallback", attr(fallback)},
          {"api_key", attr({.Type = ValueType::kString, .Required = true, .Sensitive = true})},
          {"critical", severityLevel("critical")},
          {"info", severityLevel("info")},
          {"team", attr({.Type = ValueType::kString, .Required = true})},
          {"warning", severityLevel("warning")},
      });

  // Of the blocks, alert_option alone names its own set hash, so that elements whose durations are
  // merely written differently can be taken as one. The alert texts share one schema, and the
  // three blocks with an address or a user share one helper.
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(
          contactGroupDescriptions(),
          {
              {"aggregation_window",
               duration("aggregation_window", "0s", Value(kAggregationWindowDefault))},
              {"alert_option",
               setBlock({.Optional = true, .SetFn = contactGroupAlertOptionsChecksum},
                        alertOption)},
              {"always_send_clear", attr({.Type = ValueType::kBool, .Optional = true})},
              {"email", addressOrUser(contactGroupEmailDescriptions(), "email")},
              {"group_type", attr({.Type = ValueType::kString, .Optional = true})},
              {"http", setBlock({.Optional = true}, http)},
              {"irc", setBlock({.Optional = true}, irc)},
              // Renewed by every update.
              {"last_modified",
               attr({.Type = ValueType::kInt, .Computed = true, .RenewedOnUpdate = true})},
              {"last_modified_by",
               attr({.Type = ValueType::kString, .Computed = true, .RenewedOnUpdate = true})},
              {"long_message", attr(alertText)},
              {"long_subject", attr(alertText)},
              {"long_summary", attr(alertText)},
              // An empty name is not sent at all.
              {"name", attr({.Type = ValueType::kString,
                             .Required = true,
                             .ValidateFn =
                                 validateRegexp("name", "(?s).", "the group's name, not empty")})},
              {"pager_duty", setBlock({.Optional = true}, pagerDuty)},
              {"short_message", attr(alertText)},
              {"short_summary", attr(alertText)},
              {"slack", setBlock({.Optional = true}, slack)},
              {"sms", addressOrUser(contactGroupSMSDescriptions(), "sms")},
              {"tags", tagMakeConfigSchema()},
              {"victorops", setBlock({.Optional = true}, victorOps)},
              {"xmpp", addressOrUser(contactGroupXMPPDescriptions(), "xmpp")},
          }),
      .Create = contactGroupCreate,
      .Read = contactGroupRead,
      .Update = contactGroupUpdate,
      .Delete = contactGroupDelete,
      .Exists = contactGroupExists,
      .Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough()),
      .ValidateConfigFn = validateContactGroupConfig,
      .Description = "A contact group: who is told of alerts (email, SMS, XMPP, IRC, HTTP, "
                     "PagerDuty, Slack, VictorOps), with which message texts, and per severity "
                     "the reminders and escalations.",
  });
}

// Builds the whole record from the configuration and returns at the first error, before anything
// is sent. An optional attribute that is not given leaves its field as NewContactGroup set it. The
// CID is not filled in, so an update has to add it.
qv::Result<api::ContactGroup> getContactGroupInput(framework::ResourceData* d) {
  // Five severity slots and empty contact lists.
  api::ContactGroup cg = api::NewContactGroup();

  if (auto w = optionalText(d, "aggregation_window")) cg.AggregationWindow = durationSeconds(*w);
  cg.AlwaysSendClear = flag(d, "always_send_clear");
  if (auto t = optionalText(d, "group_type")) cg.GroupType = *t;

  QV_RETURN_IF_ERROR(alertOptionsInto(blocks(d, "alert_option"), &cg));

  if (auto n = optionalText(d, "name")) cg.Name = *n;

  QV_RETURN_IF_ERROR(addressOrUserContacts(d, "email", true, &cg));

  for (const Value::Map& e : blocks(d, "http")) {
    // The struct is filled by position: address, format, method. All three are strings, so a
    // swapped pair would still compile.
    contactHTTPInfo info{text(e, "address"), text(e, "format"), text(e, "method")};
    QV_ASSIGN_OR_RETURN(std::string j, encodeInfo(info, "http"));
    // An external entry is written as info first and method second. The method is what
    // contactGroupHTTPToState searches for on reading.
    cg.Contacts.External->push_back({j, "http"});
  }

  for (const Value::Map& e : blocks(d, "irc")) {
    if (std::string user = text(e, "user"); !user.empty()) {
      // An IRC contact goes into the user list and never into the external one.
      cg.Contacts.Users->push_back({"", "irc", user});
    }
  }

  for (const Value::Map& e : blocks(d, "pager_duty")) {
    QV_ASSIGN_OR_RETURN(int64_t fallback, fallbackID(e));
    contactPagerDutyInfo info{fallback, text(e, "service_key"), text(e, "webhook_url")};
    QV_ASSIGN_OR_RETURN(std::string j, encodeInfo(info, "pager_duty"));
    // The method is "pagerduty" without the underscore of the block name, and
    // contactGroupPagerDutyToState has to search for that same spelling.
    cg.Contacts.External->push_back({j, "pagerduty"});
  }

  // Remembered for the choice of the long message further down, which has to wait until the
  // configured one has been read.
  bool slackGiven = false;
  for (const Value::Map& e : blocks(d, "slack")) {
    QV_ASSIGN_OR_RETURN(int64_t fallback, fallbackID(e));
    // The boolean becomes 1 or 0, and the reader takes 1 alone as true.
    contactSlackInfo info{flag(e, "buttons") ? 1 : 0, text(e, "channel"), fallback, text(e, "team"),
                          text(e, "username")};
    QV_ASSIGN_OR_RETURN(std::string j, encodeInfo(info, "slack"));
    cg.Contacts.External->push_back({j, "slack"});
    slackGiven = true;
  }

  QV_RETURN_IF_ERROR(addressOrUserContacts(d, "sms", true, &cg));

  for (const Value::Map& e : blocks(d, "victorops")) {
    QV_ASSIGN_OR_RETURN(int64_t fallback, fallbackID(e));
    // Filled by position with four integers among the six values: critical, fallback group, info,
    // warning. The compiler would not notice two of them swapped, so the order has to follow the
    // struct.
    contactVictorOpsInfo info{text(e, "api_key"), integer(e, "critical"), fallback,
                              integer(e, "info"), text(e, "team"),        integer(e, "warning")};
    QV_ASSIGN_OR_RETURN(std::string j, encodeInfo(info, "victorops"));
    cg.Contacts.External->push_back({j, "victorops"});
  }

  // Passing false lets an xmpp element with neither address nor user through here without adding a
  // contact, while validateContactGroupConfig refuses such an element once its values are known.
  QV_RETURN_IF_ERROR(addressOrUserContacts(d, "xmpp", false, &cg));

  if (auto t = optionalText(d, "long_message")) cg.AlertFormats.LongMessage = *t;
  if (auto t = optionalText(d, "long_subject")) cg.AlertFormats.LongSubject = *t;
  if (auto t = optionalText(d, "long_summary")) cg.AlertFormats.LongSummary = *t;
  if (auto t = optionalText(d, "short_message")) cg.AlertFormats.ShortMessage = *t;
  if (auto t = optionalText(d, "short_summary")) cg.AlertFormats.ShortSummary = *t;

  // Without tags the field keeps the value from NewContactGroup; the reader turns a missing list
  // into an empty one.
  if (auto [v, ok] = d->GetOk("tags"); ok) cg.Tags = derefStringList(flattenSet(v));

  // A long message from the configuration wins over the template. The test therefore has to come
  // after both the slack blocks and the message texts have been read.
  if (!cg.AlertFormats.LongMessage && slackGiven) {
    cg.AlertFormats.LongMessage = contactGroupSlackLongMessage;
  }

  // Comes last because it judges the finished record, with its contacts, slots and message texts
  // in place.
  QV_RETURN_IF_ERROR(validateContactGroup(cg));
  return cg;
}

// Create and update send the record built from the configuration, with no
// resource wrapper; the builder's and the client's errors pass unchanged.
qv::Status contactGroupCreate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(api::ContactGroup in, getContactGroupInput(d));
  QV_ASSIGN_OR_RETURN(api::ContactGroup cg, api::CreateContactGroup(*client, &in));
  // The ID must be set before reading back, since contactGroupRead fetches the group by d->Id().
  d->SetId(cg.CID);
  return framework::ReadBack(d, meta, contactGroupRead);
}

qv::Status contactGroupUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(api::ContactGroup in, getContactGroupInput(d));
  // The builder leaves the CID out, and this field tells the update which group to change.
  in.CID = d->Id();
  // Sprintf fills in the ID now and leaves {{err}} for WrapTemplate, so the fetch and the update
  // below can report their failures with the same text.
  const std::string failed = qv::Sprintf("unable to update contact group %q: {{err}}", d->Id());
  // The record is rebuilt from the configuration, which cannot hold contacts of
  // the methods no block reads: those the service holds now go back as they are.
  // Without that record nothing is written, as a bare one would drop them.
  auto held = api::FetchContactGroup(*client, d->Id());
  if (!held.ok()) return held.status().WrapTemplate(failed);
  // This call changes the record as well as returning the methods to log, so it has to run before
  // the update is sent. Moving it after would lose the kept contacts.
  for (const std::string& method : keepUnmodelledContacts(*held, &in)) {
    logLine(qv::Sprintf("[INFO] contact group %s: keeping its %q contact, which no block reads",
                        d->Id(), method));
  }
  if (auto r = api::UpdateContactGroup(*client, &in); !r.ok()) {
    return r.status().WrapTemplate(failed);
  }
  return framework::ReadBack(d, meta, contactGroupRead);
}

qv::Status contactGroupDelete(framework::ResourceData* d, const framework::Meta& meta) {
  return deleteObject(d, meta, api::DeleteContactGroupByCID, "contact group");
}

qv::Result<bool> contactGroupExists(framework::ResourceData* d, const framework::Meta& meta) {
  return objectExists(d, meta, api::FetchContactGroup);
}

namespace {

// The held element of severity that sets nothing but a zero reminder, if any.
std::optional<Value::Map> bareAlertOption(const Value& held, int64_t severity) {
  // A severity with no reminder and no escalation looks the same at the service as one that was
  // never configured. With {severity 3, reminder "0s"} configured, the record shows 0 and an empty
  // slot for severity 3; finding the held element here lets it stay in the state instead of being
  // planned again.
  for (const Value::Map& m : blocks(held)) {
    if (integer(m, "severity") != severity) continue;
    if (!text(m, "escalate_after").empty() || !text(m, "escalate_to").empty()) continue;
    std::string reminder = text(m, "reminder");
    // A held reminder above zero is a real difference, because the service reports none. Such an
    // element is not returned, so the change shows in the plan.
    if (!reminder.empty() && durationSeconds(reminder) != 0) continue;
    Value::Map out{{"severity", Value(severity)}};
    // The reminder goes back as it was written, and one that was left out stays out, so the
    // returned element matches the held one.
    if (!reminder.empty()) out["reminder"] = reminder;
    return out;
  }
  return std::nullopt;
}

}  // namespace

framework::Value::List contactGroupAlertOptionsToState(const api::ContactGroup& cg,
                                                       const framework::Value& held) {
  // A missing list counts as size 0 and so fails the size tests below. Those tests must pass
  // before the loop, which indexes both lists up to kSeverities without looking again.
  const size_t reminders = cg.Reminders ? cg.Reminders->size() : 0;
  const size_t escalations = cg.Escalations ? cg.Escalations->size() : 0;
  if (reminders != kSeverities) {
    logLine(
        "[FATAL] PROVIDER BUG: Need to update constants in contactGroupAlertOptionsToState re: "
        "reminders");
    // The caller gets an empty list and no error, so contactGroupRead goes on and stores no alert
    // options.
    return {};
  }
  if (escalations != kSeverities) {
    logLine(
        "[FATAL] PROVIDER BUG: Need to update constants in contactGroupAlertOptionsToState re: "
        "escalations");
    return {};
  }
  Value::List out;
  for (size_t i = 0; i < kSeverities; ++i) {
    Value::Map e;
    e["severity"] = Value(static_cast<int64_t>(i + 1));
    // Zero means no reminder, so the key is left out. With reminders of 0, 0, 600, 0, 0 and no
    // escalations, the one element made from the record is severity 3 with reminder "600s".
    if (uint64_t r = (*cg.Reminders)[i]; r != 0) e["reminder"] = qv::Sprintf("%ds", r);
    if (const auto& esc = (*cg.Escalations)[i]) {
      e["escalate_after"] = qv::Sprintf("%ds", esc->After);
      e["escalate_to"] = esc->ContactGroupCID;
    }
    // The severity is set for every slot, so a size above 1 means the service holds a reminder or
    // an escalation for it. A slot with neither gives an element only if the held state has a bare
    // one for that severity.
    if (e.size() > 1) {
      out.push_back(Value(std::move(e)));
    } else if (auto bare = bareAlertOption(held, static_cast<int64_t>(i + 1))) {
      out.push_back(Value(std::move(*bare)));
    }
  }
  return out;
}

namespace {

// External contacts of the method as {address}, then user contacts as {user}.
Value::List addressOrUserToState(const api::ContactGroup& cg, const std::string& method,
                                 bool external) {
  // Each contact becomes an element of its own, so no element holds both an address and a user, as
  // the schema's conflict rule demands. The caller passes external as false for a block that has
  // no address attribute.
  Value::List out;
  if (external && cg.Contacts.External) {
    for (const auto& c : *cg.Contacts.External) {
      if (c.Method == method) out.push_back(Value(Value::Map{{"address", c.Info}}));
    }
  }
  if (cg.Contacts.Users) {
    for (const auto& c : *cg.Contacts.Users) {
      if (c.Method == method) out.push_back(Value(Value::Map{{"user", c.UserCID}}));
    }
  }
  return out;
}

// Decodes each external contact of the method; the first failure ends it. The
// contact info of methods that carry secrets (http, pager_duty, victorops) is
// left out of the message, which names the group and the contact instead.
template <typename T, typename F>
qv::Result<Value::List> infoToState(const api::ContactGroup& cg, const std::string& method,
                                    const char* label, bool quoteInfo, F element) {
  Value::List out;
  if (!cg.Contacts.External) return out;
  int64_t position = 0;
  for (const auto& c : *cg.Contacts.External) {
    // Counts every external contact from 1, not just those of this method, so the number matches
    // the place in the service's own list. With an email contact first and a broken http contact
    // second, the message says external contact 2.
    ++position;
    if (c.Method != method) continue;
    qv::Result<T> info = api::json::Decode<T>(c.Info);
    if (!info.ok()) {
      // The decoder's cause may quote a piece of the info; it passes the mask.
      const std::string infoShown = quoteInfo ? qv::Sprintf(" (%q)", c.Info) : std::string();
      return qv::Status::Error(qv::MaskSecrets(info.status().message()))
          .WrapTemplate(qv::Sprintf(
              "unable to decode external %s JSON%s: contact group %q (%s), external contact %d: "
              "{{err}}",
              label, infoShown, cg.Name, cg.CID, position));
    }
    out.push_back(Value(element(*info)));
  }
  // No contact of the method gives an empty list, as does a record without external contacts;
  // neither is an error.
  return out;
}

}  // namespace

framework::Value::List contactGroupEmailToState(const api::ContactGroup& cg) {
  return addressOrUserToState(cg, "email", true);
}

framework::Value::List contactGroupIRCToState(const api::ContactGroup& cg) {
  return addressOrUserToState(cg, "irc", false);
}

framework::Value::List contactGroupSMSToState(const api::ContactGroup& cg) {
  return addressOrUserToState(cg, "sms", true);
}

framework::Value::List contactGroupXMPPToState(const api::ContactGroup& cg) {
  return addressOrUserToState(cg, "xmpp", true);
}

qv::Result<framework::Value::List> contactGroupHTTPToState(const api::ContactGroup& cg) {
  return infoToState<contactHTTPInfo>(cg, "http", "http", false, [](const contactHTTPInfo& i) {
    return Value::Map{{"address", i.Address}, {"format", i.Format}, {"method", i.Method}};
  });
}

qv::Result<framework::Value::List> contactGroupPagerDutyToState(const api::ContactGroup& cg) {
  // Searches for the method "pagerduty" but labels errors with the block name "pager_duty". A
  // missing fallback counts as group 0, the number fallbackID writes for a block without one.
  return infoToState<contactPagerDutyInfo>(
      cg, "pagerduty", "pager_duty", false, [](const contactPagerDutyInfo& i) {
        return Value::Map{
            {"contact_group_fallback", failoverGroupIDToCID(i.FallbackGroupCID.value_or(0))},
            {"service_key", i.ServiceKey},
            {"webhook_url", i.WebhookURL}};
      });
}

qv::Result<framework::Value::List> contactGroupSlackToState(const api::ContactGroup& cg) {
  // Buttons are on for the number 1 alone; any other number, or no value at all, reads as false.
  return infoToState<contactSlackInfo>(cg, "slack", "slack", true, [](const contactSlackInfo& i) {
    return Value::Map{
        {"contact_group_fallback", failoverGroupIDToCID(i.FallbackGroupCID.value_or(0))},
        {"buttons", i.Buttons.value_or(0) == 1},
        {"channel", i.Channel},
        {"team", i.Team},
        {"username", i.Username}};
  });
}

qv::Result<framework::Value::List> contactGroupVictorOpsToState(const api::ContactGroup& cg) {
  // A level missing from the contact info reads as 0. The schema takes 1 to 5, so a 0 in the state
  // cannot equal a valid configured level.
  return infoToState<contactVictorOpsInfo>(
      cg, "victorops", "info", false, [](const contactVictorOpsInfo& i) {
        return Value::Map{
            {"contact_group_fallback", failoverGroupIDToCID(i.FallbackGroupCID.value_or(0))},
            {"api_key", i.APIKey},
            {"critical", i.Critical.value_or(0)},
            {"info", i.Info.value_or(0)},
            {"team", i.Team},
            {"warning", i.Warning.value_or(0)}};
      });
}

qv::Status contactGroupRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(api::ContactGroup cg, api::FetchContactGroup(*client, d->Id()));
  // An answer without a CID ends the read with no error and leaves the ID and the attributes as
  // they were.
  if (cg.CID.empty()) return qv::Status::OK();
  d->SetId(cg.CID);

  // The decoders that can fail all run before the first attribute is stored. One contact that
  // cannot be decoded thus ends the read without leaving a mix of new and old attributes.
  QV_ASSIGN_OR_RETURN(Value::List httpState, contactGroupHTTPToState(cg));
  QV_ASSIGN_OR_RETURN(Value::List pagerDutyState, contactGroupPagerDutyToState(cg));
  QV_ASSIGN_OR_RETURN(Value::List slackState, contactGroupSlackToState(cg));
  Value::List smsState = contactGroupSMSToState(cg);
  QV_ASSIGN_OR_RETURN(Value::List victorOpsState, contactGroupVictorOpsToState(cg));
  Value::List xmppState = contactGroupXMPPToState(cg);

  // The alert texts trimmed, as the service reads them back; the framework
  // keeps a written text that differs only in its surrounding blanks.
  auto alertText = [](const std::optional<std::string>& t) -> Value {
    // A text the service does not have becomes a null and not an empty text, which keeps an unset
    // attribute unset.
    return t ? Value(suppressWhitespace(Value(*t))) : Value();
  };
  // The slack template is the provider's own stand-in for an unset long
  // message; writing it back would make every plan want to remove it.
  std::optional<std::string> longMessage = cg.AlertFormats.LongMessage;
  // Both conditions are needed. Without a slack contact the builder would not have put the
  // template there, so the text is then kept as a configured one. The comparison uses the text as
  // received, before alertText trims it.
  if (longMessage && *longMessage == contactGroupSlackLongMessage && hasExternal(cg, "slack")) {
    longMessage.reset();
  }

  // The results of the single calls to Set are not looked at; the outcome of all of them is
  // returned through state.status() at the end.
  stateWriter state(d, "Unable to store contact %q attribute: {{err}}");
  state.Set("aggregation_window", qv::Sprintf("%ds", cg.AggregationWindow));
  state.Set("always_send_clear", cg.AlwaysSendClear);
  state.Set("group_type", cg.GroupType);
  // The held value is read while the argument is being built, before Set replaces it.
  // bareAlertOption needs the elements as they were.
  state.Set("alert_option", Value(contactGroupAlertOptionsToState(cg, d->Get("alert_option"))));
  state.Set("email", Value(contactGroupEmailToState(cg)));
  state.Set("http", Value(std::move(httpState)));
  state.Set("irc", Value(contactGroupIRCToState(cg)));
  state.Set("long_message", alertText(longMessage));
  state.Set("long_subject", alertText(cg.AlertFormats.LongSubject));
  state.Set("long_summary", alertText(cg.AlertFormats.LongSummary));
  state.Set("name", cg.Name);
  state.Set("pager_duty", Value(std::move(pagerDutyState)));
  state.Set("short_message", alertText(cg.AlertFormats.ShortMessage));
  state.Set("short_summary", alertText(cg.AlertFormats.ShortSummary));
  state.Set("slack", Value(std::move(slackState)));
  state.Set("sms", Value(std::move(smsState)));
  // Missing tags are stored as an empty list rather than left out.
  state.Set("tags", Value(cg.Tags.value_or(std::vector<std::string>{})));
  state.Set("victorops", Value(std::move(victorOpsState)));
  state.Set("xmpp", Value(std::move(xmppState)));
  state.Set("last_modified", cg.LastModified);
  state.Set("last_modified_by", cg.LastModifiedBy);
  return state.status();
}

// Gives the text that alert_option elements are hashed by. Durations go in normalised because the
// reader writes "300s" where the configuration may say "5m", and both have to hash alike to count
// as one element.
std::string contactGroupAlertOptionsCanonical(const framework::Value& v) {
  const Value::Map empty;
  // A value that is not a map is treated as an element with nothing set. The empty map is a named
  // local because m may refer to it until the function returns.
  const Value::Map& m = v.kind() == Value::Kind::kMap ? v.AsMap() : empty;
  std::string out = qv::Sprintf("%x", integer(m, "severity"));
  out += normalizeTimeDurationStringToSeconds(Value(text(m, "escalate_after")));
  out += text(m, "escalate_to");
  out += normalizeTimeDurationStringToSeconds(Value(text(m, "reminder")));
  return out;
}

framework::HashCode contactGroupAlertOptionsChecksum(framework::Value& v) {
  // Any change to the canonical text, including the order of its parts, changes the code of the
  // elements already held in state.
  return framework::HashString(contactGroupAlertOptionsCanonical(v));
}

}  // namespace quorvane
