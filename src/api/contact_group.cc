/*
 * Maps contact groups and their nested records to JSON and runs their operations on
 * "/contact_group". The outer record's table reaches the nested ones through its members, so each
 * nested type supplies a table of its own. All operations pass the same Kind to the generic
 * endpoint templates and keep nothing between calls. NewContactGroup gives the starting record,
 * with its severity lists already at full length, for a caller to fill and create.
 */
#include "api/contact_group.h"

namespace api {

using json::kOmitAbsent;
using json::kOmitEmpty;
using json::Member;

const json::Fields<ContactGroupAlertFormats>& ContactGroupAlertFormats::JSONFields() {
  using R = ContactGroupAlertFormats;
  // Uses kOmitAbsent, not kOmitEmpty, so that an empty template differs from an unset one:
  // LongMessage = "" is sent as "long_message":"", while an absent LongMessage has no key at all.
  static const json::Fields<R> f{
      Member("long_message", &R::LongMessage, kOmitAbsent),
      Member("long_subject", &R::LongSubject, kOmitAbsent),
      Member("long_summary", &R::LongSummary, kOmitAbsent),
      Member("short_message", &R::ShortMessage, kOmitAbsent),
      Member("short_summary", &R::ShortSummary, kOmitAbsent),
  };
  return f;
}

const json::Fields<ContactGroupContactsExternal>& ContactGroupContactsExternal::JSONFields() {
  using R = ContactGroupContactsExternal;
  // The key here is plain "contact_info" and is written even when empty; the user record below has
  // "_contact_info", which is left out when empty.
  static const json::Fields<R> f{
      Member("contact_info", &R::Info),
      Member("method", &R::Method),
  };
  return f;
}

const json::Fields<ContactGroupContactsUser>& ContactGroupContactsUser::JSONFields() {
  using R = ContactGroupContactsUser;
  static const json::Fields<R> f{
      Member("_contact_info", &R::Info, kOmitEmpty),
      Member("method", &R::Method),
      Member("user", &R::UserCID),
  };
  return f;
}

const json::Fields<ContactGroupContacts>& ContactGroupContacts::JSONFields() {
  using R = ContactGroupContacts;
  static const json::Fields<R> f{
      Member("external", &R::External),
      Member("users", &R::Users),
  };
  return f;
}

const json::Fields<ContactGroupEscalation>& ContactGroupEscalation::JSONFields() {
  using R = ContactGroupEscalation;
  static const json::Fields<R> f{
      Member("after", &R::After),
      Member("contact_group", &R::ContactGroupCID),
  };
  return f;
}

const json::Fields<ContactGroup>& ContactGroup::JSONFields() {
  using R = ContactGroup;
  // kOmitEmpty on the lists looks at the list, not at its entries: five absent escalations are
  // still five entries and go out as five nulls, and five zero reminders go out as five zeros.
  // AlertFormats and Contacts have no flag, so both objects are written even with nothing in them.
  static const json::Fields<R> f{
      Member("aggregation_window", &R::AggregationWindow, kOmitEmpty),
      Member("alert_formats", &R::AlertFormats),
      Member("_cid", &R::CID, kOmitEmpty),
      Member("contacts", &R::Contacts),
      Member("escalations", &R::Escalations, kOmitEmpty),
      Member("_last_modified", &R::LastModified, kOmitEmpty),
      Member("_last_modified_by", &R::LastModifiedBy, kOmitEmpty),
      Member("name", &R::Name, kOmitEmpty),
      Member("reminders", &R::Reminders, kOmitEmpty),
      Member("tags", &R::Tags, kOmitEmpty),
      Member("always_send_clear", &R::AlwaysSendClear, kOmitEmpty),
      Member("group_type", &R::GroupType, kOmitEmpty),
  };
  return f;
}

const Kind& ContactGroupKind() {
  static const Kind k = Kind::Family("contact group", "contact groups", "/contact_group");
  return k;
}

Result<ContactGroup> FetchContactGroup(API& a, const CIDType& cid) {
  return endpoint::Fetch<ContactGroup>(a, ContactGroupKind(), cid);
}

Result<std::vector<ContactGroup>> FetchContactGroups(API& a) {
  return endpoint::FetchAll<ContactGroup>(a, ContactGroupKind());
}

Result<ContactGroup> UpdateContactGroup(API& a, const ContactGroup* cfg) {
  return endpoint::Update(a, ContactGroupKind(), cfg);
}

Result<ContactGroup> CreateContactGroup(API& a, const ContactGroup* cfg) {
  return endpoint::Create(a, ContactGroupKind(), cfg);
}

Result<bool> DeleteContactGroup(API& a, const ContactGroup* cfg) {
  return endpoint::Delete(a, ContactGroupKind(), cfg);
}

Result<bool> DeleteContactGroupByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, ContactGroupKind(), cid);
}

Result<std::vector<ContactGroup>> SearchContactGroups(API& a, const SearchQueryType* query,
                                                      const SearchFilterType* filter) {
  return endpoint::Search<ContactGroup>(a, ContactGroupKind(), query, filter);
}

ContactGroup NewContactGroup() {
  ContactGroup cg;
  // Creates five entries, each an absent escalation. Index 0 is severity 1 and index 4 severity 5,
  // so a caller can assign by severity - 1 without resizing.
  cg.Escalations.emplace(5);
  // emplace calls the count-and-value constructor, giving {0, 0, 0, 0, 0}; a braced list {5, 0}
  // would instead give two entries.
  cg.Reminders.emplace(5, 0);
  // Both lists are made present so callers can push_back into them directly; a plain ContactGroup
  // leaves them absent.
  cg.Contacts.External.emplace();
  cg.Contacts.Users.emplace();
  return cg;
}

}  // namespace api
