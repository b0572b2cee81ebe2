// Users: their record and the operations on "/user" (fetch by CID or the current
// user, fetch all, update, search by filter).
//
// Records are plain values owned by the caller. Failures come back as a Status
// (see api/endpoint.h); the operations may run from several threads at once.
#pragma once

#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct UserContactInfo {
  std::string SMS;
  std::string XMPP;

  static const json::Fields<UserContactInfo>& JSONFields();
};

struct User {
  std::string CID;
  UserContactInfo ContactInfo;  // always written, {} when empty
  std::string Email;
  std::string Firstname;
  std::string Lastname;

  static const json::Fields<User>& JSONFields();
};

const Kind& UserKind();

// An absent or empty cid fetches the current user ("/user/current").
Result<User> FetchUser(API& a, const CIDType& cid);
Result<std::vector<User>> FetchUsers(API& a);
// cfg may be null. Update uses cfg's own CID as it is (no completion).
Result<User> UpdateUser(API& a, const User* cfg);
// filter may be null; with nothing to search this is FetchUsers.
Result<std::vector<User>> SearchUsers(API& a, const SearchFilterType* filter);

}  // namespace api
