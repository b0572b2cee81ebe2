/*
 * Checks the JSON mapping of the account record on its own, then the fetch, update and search
 * calls through a client bound to a fake service. Reply sets one status and body that answers the
 * calls after it until the next Reply. Requests are recorded in order for the whole test, so a
 * closing list is a transcript in which a call refused before sending leaves no entry.
 */
#include "api/account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "endpoint_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AccountRecordTest, Encodings) {
  EXPECT_EQ(*json::Encode(Account{}), "{}");
  Account a;
  // A set but empty text is written as "address1":"", while the unset address2 is left out; the
  // empty list below is dropped even though it is set.
  a.Address1 = "";
  a.CID = "/account/1";
  a.City = "Oslo";
  a.ContactGroups.emplace();  // empty: left out
  a.Country = "NO";
  a.Invites = std::vector<AccountInvite>{{"e@x", "Admin"}};
  a.Name = "acme";
  // Zero and empty members of a limit are dropped one by one, but the element stays, so the first
  // entry becomes {} and the list keeps two items.
  a.Usage = std::vector<AccountLimit>{{0, "", 0}, {10, "host", 3}};
  a.Users = std::vector<AccountUser>{{"Admin", "/user/2"}};
  EXPECT_EQ(*json::Encode(a),
            R"({"address1":"","_cid":"/account/1","city":"Oslo","country_code":"NO",)"
            R"("invites":[{"email":"e@x","role":"Admin"}],"name":"acme",)"
            R"("_usage":[{},{"_limit":10,"_type":"host","_used":3}],)"
            R"("users":[{"role":"Admin","user":"/user/2"}]})");
}

// Null leaves an optional member unset, "" sets it to empty text and [] sets an empty list, so the
// three stay distinct. The member "extra" does not make the decode fail.
TEST(AccountRecordTest, DecodesServiceReply) {
  Result<Account> r = json::Decode<Account>(R"({
    "_cid": "/account/1", "_contact_groups": [], "_owner": "/user/2",
    "_ui_base_url": "https://acme.example/", "_usage": [{"_limit": 5, "_type": "host", "_used": 1}],
    "address1": null, "address2": "", "description": null, "invites": null,
    "users": [{"role": "Admin", "user": "/user/2"}], "timezone": "UTC", "extra": 1
  })");
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_FALSE(r->Address1.has_value());
  EXPECT_EQ(r->Address2, std::optional<std::string>(""));
  ASSERT_TRUE(r->ContactGroups.has_value());
  EXPECT_TRUE(r->ContactGroups->empty());
  EXPECT_FALSE(r->Invites.has_value());
  EXPECT_EQ(r->OwnerCID, "/user/2");
  EXPECT_EQ((*r->Usage)[0].Limit, 5u);
  EXPECT_EQ((*r->Users)[0].UserCID, "/user/2");
  EXPECT_FALSE(json::Decode<Account>(R"({"_usage": [{"_used": -1}]})").ok());
}

class AccountEndpointTest : public ::testing::Test {
 protected:
  // Declared before client_, whose initialiser calls it; members are initialised in declaration
  // order.
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

TEST_F(AccountEndpointTest, FetchFallsBackToTheCurrentAccount) {
  service_.Reply(200, R"({"_cid":"/account/1"})");
  // Absent, empty and "current" all ask for /account/current; "7" gains the /account/ prefix and
  // "/account/7" is sent unchanged.
  for (const CIDType& cid :
       {CIDType(), CIDType(""), CIDType("current"), CIDType("7"), CIDType("/account/7")}) {
    ASSERT_TRUE(FetchAccount(*client_, cid).ok());
  }
  EXPECT_THAT(service_.requests(),
              ElementsAre("GET /account/current", "GET /account/current", "GET /account/current",
                          "GET /account/7", "GET /account/7"));
  EXPECT_EQ(FetchAccount(*client_, "/account").status().message(),
            "invalid account CID (/account)");
  EXPECT_EQ(FetchAccount(*client_, "/accounts/1").status().message(),
            "invalid account CID (/accounts/1)");
}

TEST_F(AccountEndpointTest, MessagesAndContexts) {
  API& a = *client_;
  EXPECT_EQ(UpdateAccount(a, nullptr).status().message(), "invalid account config (nil)");
  Account bare;
  // Update does not add the prefix: "1" is refused here, while FetchAccount below turns the same
  // "1" into GET /account/1.
  bare.CID = "1";
  EXPECT_EQ(UpdateAccount(a, &bare).status().message(), "invalid account CID (1)");
  EXPECT_THAT(service_.requests(), IsEmpty());

  Account acct;
  acct.CID = "/account/1";
  SearchFilterType f{{"f_name", {"acme"}}};
  service_.Reply(404, "x");
  EXPECT_EQ(FetchAccount(a, std::nullopt).status().message(),
            "fetching account: API response code 404: x");
  Status gone = FetchAccounts(a).status();
  EXPECT_EQ(gone.message(), "fetching accounts: API response code 404: x");
  // The code travels as data through the wrapping, so "gone" needs no text search.
  EXPECT_TRUE(IsNotFound(gone));
  EXPECT_FALSE(IsNotFound(UpdateAccount(a, nullptr).status()));
  EXPECT_FALSE(IsNotFound(Status::Error("API response code 404: x")));
  EXPECT_EQ(UpdateAccount(a, &acct).status().message(),
            "updating account: API response code 404: x");
  EXPECT_EQ(SearchAccounts(a, &f).status().message(),
            "searching accounts: API response code 404: x");
  // A filter name without values leaves nothing to search by, so the call becomes a plain list:
  // the path has no query and the error says "fetching", as with a null filter.
  SearchFilterType empty_lists{{"f_name", {}}};
  EXPECT_EQ(SearchAccounts(a, &empty_lists).status().message(),
            "fetching accounts: API response code 404: x");
  EXPECT_EQ(SearchAccounts(a, nullptr).status().message(),
            "fetching accounts: API response code 404: x");

  // One object body breaks both shapes: its name is a number where a single account wants text,
  // and it is not a list for the other two calls.
  service_.Reply(200, R"({"name": 1})");
  EXPECT_EQ(FetchAccount(a, "1").status().message(),
            R"(parsing account: json: member "name": want text, got 1)");
  EXPECT_EQ(FetchAccounts(a).status().message(), "parsing accounts: json: want a list, got object");
  // The search passes the decoder's message on alone.
  EXPECT_EQ(SearchAccounts(a, &f).status().message(), "json: want a list, got object");
  EXPECT_THAT(service_.requests(),
              ElementsAre("GET /account/current", "GET /account", "PUT /account/1",
                          "GET /account?f_name=acme", "GET /account", "GET /account",
                          "GET /account/1", "GET /account", "GET /account?f_name=acme"));
}

TEST_F(AccountEndpointTest, DebugLines) {
  std::shared_ptr<API> debug = service_.Client(true);
  service_.Reply(200, "{}");
  Account acct;
  acct.CID = "/account/1";
  ASSERT_TRUE(FetchAccount(*debug, std::nullopt).ok());
  ASSERT_TRUE(UpdateAccount(*debug, &acct).ok());
  EXPECT_THAT(service_.debug_lines(),
              ElementsAre("fetch account, received JSON: {}",
                          R"(account update, sending JSON: {"_cid":"/account/1"})"));
}

}  // namespace
}  // namespace api
