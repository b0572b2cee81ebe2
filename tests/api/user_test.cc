#include "api/user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "endpoint_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(UserRecordTest, Encodings) {
  EXPECT_EQ(*json::Encode(User{}),
            R"({"contact_info":{},"email":"","firstname":"","lastname":""})");
  User u;
  u.CID = "/user/1";
  u.ContactInfo.SMS = "+47";
  u.Email = "a@b";
  EXPECT_EQ(*json::Encode(u), R"({"_cid":"/user/1","contact_info":{"sms":"+47"},"email":"a@b",)"
                              R"("firstname":"","lastname":""})");
  Result<User> back =
      json::Decode<User>(R"({"contact_info": {"xmpp": "x@y"}, "firstname": "F", "other": []})");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->ContactInfo.XMPP, "x@y");
  EXPECT_EQ(back->Firstname, "F");
  EXPECT_FALSE(json::Decode<User>(R"({"contact_info": "x"})").ok());
}

class UserEndpointTest : public ::testing::Test {
 protected:
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

TEST_F(UserEndpointTest, RequestsAndMessages) {
  API& a = *client_;
  EXPECT_EQ(UpdateUser(a, nullptr).status().message(), "invalid user config (nil)");
  User bare;
  bare.CID = "3";
  EXPECT_EQ(UpdateUser(a, &bare).status().message(), "invalid user CID (3)");
  EXPECT_EQ(FetchUser(a, "/users/3").status().message(), "invalid user CID (/users/3)");
  EXPECT_THAT(service_.requests(), IsEmpty());

  service_.Reply(200, "{}");
  ASSERT_TRUE(FetchUser(a, std::nullopt).ok());
  ASSERT_TRUE(FetchUser(a, "").ok());
  ASSERT_TRUE(FetchUser(a, "3").ok());
  User u;
  u.CID = "/user/3";
  ASSERT_TRUE(UpdateUser(a, &u).ok());

  service_.Reply(403, "denied");
  SearchFilterType f{{"f_email", {"a@b"}}};
  EXPECT_EQ(FetchUser(a, "3").status().message(), "fetching user: API response code 403: denied");
  EXPECT_EQ(FetchUsers(a).status().message(), "fetching users: API response code 403: denied");
  EXPECT_EQ(UpdateUser(a, &u).status().message(), "updating user: API response code 403: denied");
  EXPECT_EQ(SearchUsers(a, &f).status().message(),
            "searching users: API response code 403: denied");
  EXPECT_EQ(SearchUsers(a, nullptr).status().message(),
            "fetching users: API response code 403: denied");

  service_.Reply(200, R"({"email": false})");
  EXPECT_EQ(FetchUser(a, "3").status().message(),
            R"(parsing user: json: member "email": want text, got bool)");
  EXPECT_EQ(SearchUsers(a, &f).status().message(), "parsing users: json: want a list, got object");
  EXPECT_EQ(FetchUsers(a).status().message(), "parsing users: json: want a list, got object");
  EXPECT_THAT(service_.requests(),
              ElementsAre("GET /user/current", "GET /user/current", "GET /user/3", "PUT /user/3",
                          "GET /user/3", "GET /user", "PUT /user/3", "GET /user?f_email=a%40b",
                          "GET /user", "GET /user/3", "GET /user?f_email=a%40b", "GET /user"));
  EXPECT_EQ(service_.seen()[3].body,
            R"({"_cid":"/user/3","contact_info":{},"email":"","firstname":"","lastname":""})");
}

TEST_F(UserEndpointTest, DebugLines) {
  std::shared_ptr<API> debug = service_.Client(true);
  service_.Reply(200, "{}");
  User u;
  u.CID = "/user/3";
  ASSERT_TRUE(FetchUser(*debug, std::nullopt).ok());
  ASSERT_TRUE(UpdateUser(*debug, &u).ok());
  EXPECT_THAT(service_.debug_lines(),
              ElementsAre("fetch user, received JSON: {}",
                          R"(update user, sending JSON: {"_cid":"/user/3","contact_info":{},)"
                          R"("email":"","firstname":"","lastname":""})"));
}

}  // namespace
}  // namespace api
