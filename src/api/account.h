// The account: its record and the operations on "/account" (fetch by CID or the
// current account, fetch all, update, search by filter).
//
// Records are plain values owned by the caller. Failures come back as a Status
// (see api/endpoint.h); the operations may run from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct AccountInvite {
  std::string Email;
  std::string Role;

  static const json::Fields<AccountInvite>& JSONFields();
};

struct AccountLimit {
  uint64_t Limit = 0;
  std::string Type;
  uint64_t Used = 0;

  static const json::Fields<AccountLimit>& JSONFields();
};

struct AccountUser {
  std::string Role;
  std::string UserCID;

  static const json::Fields<AccountUser>& JSONFields();
};

struct Account {
  std::optional<std::string> Address1;
  std::optional<std::string> Address2;
  std::optional<std::string> CCEmail;
  std::string CID;
  std::optional<std::string> City;
  std::optional<std::vector<std::string>> ContactGroups;  // contact group CIDs
  std::string Country;
  std::optional<std::string> Description;
  std::optional<std::vector<AccountInvite>> Invites;
  std::string Name;
  std::string OwnerCID;  // the owner's user CID
  std::optional<std::string> StateProv;
  std::string Timezone;
  std::string UIBaseURL;
  std::optional<std::vector<AccountLimit>> Usage;
  std::optional<std::vector<AccountUser>> Users;

  static const json::Fields<Account>& JSONFields();
};

const Kind& AccountKind();

// An absent or empty cid fetches the current account ("/account/current").
Result<Account> FetchAccount(API& a, const CIDType& cid);
Result<std::vector<Account>> FetchAccounts(API& a);
// cfg may be null. Update uses cfg's own CID as it is (no completion).
Result<Account> UpdateAccount(API& a, const Account* cfg);
// filter may be null; with nothing to search this is FetchAccounts. A reply that
// does not decode is reported with the decoder's message alone.
Result<std::vector<Account>> SearchAccounts(API& a, const SearchFilterType* filter);

}  // namespace api
