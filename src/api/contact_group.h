// Contact groups: who is told about an alert, by which contact methods, with
// which reminders and escalations. Records, their JSON form and the endpoint
// operations on "/contact_group".
//
// Records are plain values; the operations return new records and never change
// the one given. Every failure comes back as a Status and no record with it.
// The operations keep no state and may run at once on one API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

// Message templates; a present empty template is sent as "".
struct ContactGroupAlertFormats {
  std::optional<std::string> LongMessage;
  std::optional<std::string> LongSubject;
  std::optional<std::string> LongSummary;
  std::optional<std::string> ShortMessage;
  std::optional<std::string> ShortSummary;
  static const json::Fields<ContactGroupAlertFormats>& JSONFields();
};

// A contact that is not a user of the account. For the methods "http",
// "pagerduty", "slack" and "victorops" Info is a JSON document in text form.
struct ContactGroupContactsExternal {
  std::string Info;
  std::string Method;
  static const json::Fields<ContactGroupContactsExternal>& JSONFields();
};

// A user of the account reached by one contact method.
struct ContactGroupContactsUser {
  std::string Info;
  std::string Method;
  std::string UserCID;
  static const json::Fields<ContactGroupContactsUser>& JSONFields();
};

struct ContactGroupContacts {
  std::optional<std::vector<ContactGroupContactsExternal>> External;
  std::optional<std::vector<ContactGroupContactsUser>> Users;
  static const json::Fields<ContactGroupContacts>& JSONFields();
};

struct ContactGroupEscalation {
  uint64_t After = 0;  // seconds before escalating
  std::string ContactGroupCID;
  static const json::Fields<ContactGroupEscalation>& JSONFields();
};

struct ContactGroup {
  uint64_t AggregationWindow = 0;  // seconds
  ContactGroupAlertFormats AlertFormats;
  std::string CID;
  ContactGroupContacts Contacts;
  // One entry per severity, severity 1 first; an absent entry goes out as null.
  std::optional<std::vector<std::optional<ContactGroupEscalation>>> Escalations;
  uint64_t LastModified = 0;
  std::string LastModifiedBy;
  std::string Name;
  std::optional<std::vector<uint64_t>> Reminders;  // seconds per severity, 0 for none
  std::optional<std::vector<std::string>> Tags;
  bool AlwaysSendClear = false;
  std::string GroupType;
  static const json::Fields<ContactGroup>& JSONFields();
};

const Kind& ContactGroupKind();

Result<ContactGroup> FetchContactGroup(API& a, const CIDType& cid);
Result<std::vector<ContactGroup>> FetchContactGroups(API& a);
Result<ContactGroup> UpdateContactGroup(API& a, const ContactGroup* cfg);
Result<ContactGroup> CreateContactGroup(API& a, const ContactGroup* cfg);
Result<bool> DeleteContactGroup(API& a, const ContactGroup* cfg);
Result<bool> DeleteContactGroupByCID(API& a, const CIDType& cid);
Result<std::vector<ContactGroup>> SearchContactGroups(API& a, const SearchQueryType* query,
                                                      const SearchFilterType* filter);

// Five absent escalations, five zero reminders, both contact lists present and
// empty; everything else empty.
ContactGroup NewContactGroup();

}  // namespace api
