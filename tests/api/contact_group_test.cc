/*
 * Pins the JSON form of a contact group and the requests and error messages of its endpoint calls.
 * The record tests pass groups through MustEncode and MustDecode and compare exact text, so null,
 * empty and left out count as different results. The endpoint tests use a fixture whose
 * FakeService answers with the reply set beforehand and logs what the client sent, which is then
 * compared in call order.
 */
#include "api/contact_group.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "endpoint_test_util.h"
#include "record_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::api::testing::MustDecode;
using ::api::testing::MustEncode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Each group is encoded and compared with its expected text, and that text is then decoded and
// encoded again. The second step catches a member that is written but lost when read.
TEST(ContactGroupRecord, Encodings) {
  struct Case {
    const char* name;
    ContactGroup group;
    std::string json;
  };
  // Escalations are held by position, with severity n at index n - 1: index 1 is severity 2 and
  // index 3 is severity 4. Unused slots are written as null so the positions survive, and an After
  // of 0 is still written.
  ContactGroup escalations = NewContactGroup();
  (*escalations.Escalations)[1] = ContactGroupEscalation{300, "/contact_group/2"};
  (*escalations.Escalations)[3] = ContactGroupEscalation{0, "/contact_group/4"};

  ContactGroup contacts = NewContactGroup();
  // An empty contact_info is written for an external contact but left out for a user, where only
  // "+1555" appears, as _contact_info. Pushing through the arrow works because NewContactGroup
  // starts both lists as present and empty.
  contacts.Contacts.External->push_back({"", "email"});
  contacts.Contacts.Users->push_back({"", "sms", "/user/1"});
  contacts.Contacts.Users->push_back({"+1555", "sms", "/user/2"});
  // A present empty format is written as "", while formats never set are left out.
  contacts.AlertFormats.LongMessage = "";
  contacts.AlertFormats.ShortSummary = "{{alert}}";

  // Built without the constructor, so nothing is filled in: the contact lists are null,
  // escalations is missing, and reminders keeps just the two values given instead of five zeros.
  ContactGroup full;
  full.AggregationWindow = 300;
  full.CID = "/contact_group/7";
  full.LastModified = 1500000000;
  full.LastModifiedBy = "/user/3";
  full.Name = "ops";
  full.Reminders = std::vector<uint64_t>{0, 60};
  full.Tags = std::vector<std::string>{"a:b"};
  full.AlwaysSendClear = true;
  full.GroupType = "severity";

  const Case cases[] = {
      {"new", NewContactGroup(),
       R"({"alert_formats":{},"contacts":{"external":[],"users":[]},)"
       R"("escalations":[null,null,null,null,null],"reminders":[0,0,0,0,0]})"},
      {"not started by the constructor", ContactGroup{},
       R"({"alert_formats":{},"contacts":{"external":null,"users":null}})"},
      {"escalations for severities 2 and 4", escalations,
       R"({"alert_formats":{},"contacts":{"external":[],"users":[]},"escalations":[null,)"
       R"({"after":300,"contact_group":"/contact_group/2"},null,)"
       R"({"after":0,"contact_group":"/contact_group/4"},null],"reminders":[0,0,0,0,0]})"},
      {"contacts and formats", contacts,
       R"({"alert_formats":{"long_message":"","short_summary":"{{alert}}"},)"
       R"("contacts":{"external":[{"contact_info":"","method":"email"}],)"
       R"("users":[{"method":"sms","user":"/user/1"},)"
       R"({"_contact_info":"+1555","method":"sms","user":"/user/2"}]},)"
       R"("escalations":[null,null,null,null,null],"reminders":[0,0,0,0,0]})"},
      {"every plain field", full,
       R"({"aggregation_window":300,"alert_formats":{},"_cid":"/contact_group/7",)"
       R"("contacts":{"external":null,"users":null},"_last_modified":1500000000,)"
       R"("_last_modified_by":"/user/3","name":"ops","reminders":[0,60],"tags":["a:b"],)"
       R"("always_send_clear":true,"group_type":"severity"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MustEncode(c.group), c.json) << c.name;
    // What the service sends back in this form reads as the same record.
    EXPECT_EQ(MustEncode(MustDecode<ContactGroup>(c.json)), c.json) << c.name;
  }
}

// Null slots must stay in the list as empty entries. Dropping them would shift the second
// escalation from index 3 to index 1 and so change its severity.
TEST(ContactGroupRecord, DecodesNullEscalationsAsAbsentEntries) {
  ContactGroup g = MustDecode<ContactGroup>(
      R"({"escalations":[null,{"after":60,"contact_group":"/contact_group/2"},null,)"
      R"({"after":5,"contact_group":"x"},null],"reminders":null,"unknown":1})");
  ASSERT_TRUE(g.Escalations.has_value());
  const auto& e = *g.Escalations;
  // The size is asserted first because the lines below index up to e[4].
  ASSERT_EQ(e.size(), 5u);
  EXPECT_FALSE(e[0].has_value());
  EXPECT_FALSE(e[2].has_value());
  EXPECT_FALSE(e[4].has_value());
  ASSERT_TRUE(e[1].has_value());
  EXPECT_EQ(e[1]->After, 60u);
  EXPECT_EQ(e[1]->ContactGroupCID, "/contact_group/2");
  // Reminders is null in the reply and contacts is missing altogether; both end as absent lists,
  // not empty ones.
  EXPECT_FALSE(g.Reminders.has_value());
  EXPECT_FALSE(g.Contacts.External.has_value());
}

class ContactGroupEndpointTest : public ::testing::Test {
 protected:
  // Must stay ahead of client_, whose initialiser calls it.
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

// The caller passes only "42", and the client puts the "/contact_group/" prefix in front before
// sending.
TEST_F(ContactGroupEndpointTest, FetchCompletesABareID) {
  service_.Reply(200, R"({"_cid":"/contact_group/42","name":"ops"})");
  Result<ContactGroup> r = FetchContactGroup(*client_, "42");
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(r->Name, "ops");
  EXPECT_THAT(service_.requests(), ElementsAre("GET /contact_group/42"));
}

// The same "42" that a fetch would complete is refused when it sits in the record to update. The
// empty request list shows that the refusal comes before any traffic.
TEST_F(ContactGroupEndpointTest, UpdateNeverCompletesTheCID) {
  ContactGroup g = NewContactGroup();
  g.CID = "42";
  Result<ContactGroup> r = UpdateContactGroup(*client_, &g);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "invalid contact group CID (42)");
  EXPECT_THAT(service_.requests(), IsEmpty());
}

// The value -5 cannot be held by the window, so the call fails although the status is 200. The
// message must carry both the context and the name of the JSON member at fault.
TEST_F(ContactGroupEndpointTest, NegativeAggregationWindowFailsTheDecoding) {
  service_.Reply(200, R"({"aggregation_window":-5})");
  Result<ContactGroup> r = FetchContactGroup(*client_, "/contact_group/1");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.status().message(), StartsWith("parsing contact group: "));
  EXPECT_THAT(r.status().message(), HasSubstr("aggregation_window"));
}

// With no query and no filter the search becomes a plain list request without a query string. The
// 404 is there to make the context visible, which reads "fetching" and not "searching".
TEST_F(ContactGroupEndpointTest, SearchWithNothingToSearchFetchesAll) {
  service_.Reply(404, "gone");
  Result<std::vector<ContactGroup>> r = SearchContactGroups(*client_, nullptr, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "fetching contact groups: API response code 404: gone");
  EXPECT_THAT(service_.requests(), ElementsAre("GET /contact_group"));
}

TEST_F(ContactGroupEndpointTest, CreateAndDeleteUseThePrefix) {
  ContactGroup g = NewContactGroup();
  g.Name = "ops";
  service_.Reply(200, R"({"_cid":"/contact_group/9","name":"ops"})");
  Result<ContactGroup> made = CreateContactGroup(*client_, &g);
  ASSERT_TRUE(made.ok()) << made.status().message();
  EXPECT_EQ(made->CID, "/contact_group/9");
  // Uses the CID from the reply, as g never had one. The earlier reply is still in force, so the
  // delete succeeds on status 200 with a record as its body.
  Result<bool> gone = DeleteContactGroupByCID(*client_, made->CID);
  ASSERT_TRUE(gone.ok()) << gone.status().message();
  EXPECT_TRUE(*gone);
  EXPECT_THAT(service_.requests(), ElementsAre("POST /contact_group", "DELETE /contact_group/9"));
  // Index 0 is the POST, whose body must match the encoding of g with nothing added.
  EXPECT_EQ(service_.seen()[0].body, MustEncode(g));
}

}  // namespace
}  // namespace api
