/*
 * Maps the account records to JSON and runs the "/account" operations on them. The JSONFields
 * tables pair each JSON name with a struct member, and AccountKind holds the settings that the
 * endpoint templates take along with the API handle. Fetch, update and search hand both to those
 * templates; fetching one account first works out its own path.
 */
#include "api/account.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

const json::Fields<AccountInvite>& AccountInvite::JSONFields() {
  static const json::Fields<AccountInvite> f{
      Member("email", &AccountInvite::Email),
      Member("role", &AccountInvite::Role),
  };
  return f;
}

const json::Fields<AccountLimit>& AccountLimit::JSONFields() {
  // Built on the first call and shared afterwards; C++ makes this initialisation safe when several
  // threads arrive together.
  static const json::Fields<AccountLimit> f{
      Member("_limit", &AccountLimit::Limit, kOmitEmpty),
      Member("_type", &AccountLimit::Type, kOmitEmpty),
      Member("_used", &AccountLimit::Used, kOmitEmpty),
  };
  return f;
}

const json::Fields<AccountUser>& AccountUser::JSONFields() {
  static const json::Fields<AccountUser> f{
      Member("role", &AccountUser::Role),
      Member("user", &AccountUser::UserCID),
  };
  return f;
}

const json::Fields<Account>& Account::JSONFields() {
  using A = Account;
  static const json::Fields<A> f{
      Member("address1", &A::Address1, kOmitEmpty),
      Member("address2", &A::Address2, kOmitEmpty),
      Member("cc_email", &A::CCEmail, kOmitEmpty),
      Member("_cid", &A::CID, kOmitEmpty),
      Member("city", &A::City, kOmitEmpty),
      Member("_contact_groups", &A::ContactGroups, kOmitEmpty),
      Member("country_code", &A::Country, kOmitEmpty),
      Member("description", &A::Description, kOmitEmpty),
      Member("invites", &A::Invites, kOmitEmpty),
      Member("name", &A::Name, kOmitEmpty),
      Member("_owner", &A::OwnerCID, kOmitEmpty),
      Member("state_prov", &A::StateProv, kOmitEmpty),
      Member("timezone", &A::Timezone, kOmitEmpty),
      Member("_ui_base_url", &A::UIBaseURL, kOmitEmpty),
      Member("_usage", &A::Usage, kOmitEmpty),
      Member("users", &A::Users, kOmitEmpty),
  };
  return f;
}

const Kind& AccountKind() {
  // The lambda adjusts a local Kind before it becomes the const static, so no caller can see it
  // half set up.
  static const Kind k = [] {
    Kind k = Kind::Family("account", "accounts", "/account");
    k.update_debug = "account update, sending JSON: %s";
    k.search_parse = "";  // the decoder's message goes out alone
    return k;
  }();
  return k;
}

Result<Account> FetchAccount(API& a, const CIDType& cid) {
  const Kind& k = AccountKind();
  // has_value is tested first because reading an absent optional would be undefined. An absent or
  // empty cid gives "/account" + "/current" = "/account/current" and skips CompleteCID; any other
  // cid is completed against the kind.
  std::string completed =
      (!cid.has_value() || cid->empty()) ? k.prefix + "/current" : endpoint::CompleteCID(k, *cid);
  // Both forms pass through PathOfCID, and its error returns here before any fetch is made.
  QV_ASSIGN_OR_RETURN(std::string path, endpoint::PathOfCID(k, completed));
  return endpoint::FetchPath<Account>(a, k, path);
}

Result<std::vector<Account>> FetchAccounts(API& a) {
  return endpoint::FetchAll<Account>(a, AccountKind());
}

Result<Account> UpdateAccount(API& a, const Account* cfg) {
  return endpoint::Update(a, AccountKind(), cfg);
}

// The query argument is passed as nullptr, so a filter is the sole way to narrow an account
// search.
Result<std::vector<Account>> SearchAccounts(API& a, const SearchFilterType* filter) {
  return endpoint::Search<Account>(a, AccountKind(), nullptr, filter);
}

}  // namespace api
