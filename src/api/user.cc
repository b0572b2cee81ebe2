/*
 * Maps user records to JSON and sends the user operations through the shared endpoint templates,
 * with UserKind telling them which resource is meant. The field tables and the kind are
 * function-local statics, built once at first use even when threads race for them.
 */
#include "api/user.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

const json::Fields<UserContactInfo>& UserContactInfo::JSONFields() {
  static const json::Fields<UserContactInfo> f{
      Member("sms", &UserContactInfo::SMS, kOmitEmpty),
      Member("xmpp", &UserContactInfo::XMPP, kOmitEmpty),
  };
  return f;
}

const json::Fields<User>& User::JSONFields() {
  static const json::Fields<User> f{
      Member("_cid", &User::CID, kOmitEmpty), Member("contact_info", &User::ContactInfo),
      Member("email", &User::Email),          Member("firstname", &User::Firstname),
      Member("lastname", &User::Lastname),
  };
  return f;
}

const Kind& UserKind() {
  static const Kind k = Kind::Family("user", "users", "/user");
  return k;
}

Result<User> FetchUser(API& a, const CIDType& cid) {
  // "/user/current" is spelled out in full and so skips CompleteCID, but it still goes through
  // PathOfCID like a given CID; an error there returns before any fetch.
  const Kind& k = UserKind();
  std::string completed =
      (!cid.has_value() || cid->empty()) ? k.prefix + "/current" : endpoint::CompleteCID(k, *cid);
  QV_ASSIGN_OR_RETURN(std::string path, endpoint::PathOfCID(k, completed));
  return endpoint::FetchPath<User>(a, k, path);
}

Result<std::vector<User>> FetchUsers(API& a) { return endpoint::FetchAll<User>(a, UserKind()); }

Result<User> UpdateUser(API& a, const User* cfg) { return endpoint::Update(a, UserKind(), cfg); }

Result<std::vector<User>> SearchUsers(API& a, const SearchFilterType* filter) {
  return endpoint::Search<User>(a, UserKind(), nullptr, filter);
}

}  // namespace api
