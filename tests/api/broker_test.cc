/*
 * Checks two records and their calls: the broker, which is read and searched, and the provision
 * broker, which is fetched, created and updated. The broker writes members even when unset, while
 * the provision broker leaves out empty ones. Endpoint tests drive a client against a fake service
 * whose last reply answers the calls that follow, with good bodies, error codes and bodies of the
 * wrong shape. Requests gather over the whole test, so a closing list must match the calls in
 * order, with refused calls absent.
 */
#include "api/broker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/provision_broker.h"
#include "endpoint_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Unset optional members and lists become null, unset texts "" and unset numbers 0, so no member
// is missing from the output.
TEST(BrokerRecordTest, EveryMemberIsWritten) {
  EXPECT_EQ(*json::Encode(Broker{}),
            R"({"_cid":"","_details":null,"_latitude":null,"_longitude":null,"_name":"",)"
            R"("_tags":null,"_type":""})");
  EXPECT_EQ(*json::Encode(BrokerDetail{}),
            R"({"cluster_ip":null,"cn":"","external_host":null,"external_port":0,)"
            R"("ipaddress":null,"minimum_version_required":0,"modules":null,"port":null,)"
            R"("skew":null,"status":"","version":null})");
}

TEST(BrokerRecordTest, DecodesServiceReply) {
  Result<Broker> r = json::Decode<Broker>(R"({
    "_cid": "/broker/1", "_name": "Oslo", "_type": "enterprise", "_tags": [],
    "_latitude": "59.9", "_longitude": null,
    "_details": [{"cn": "b1", "external_port": 43191, "port": 43191, "version": 1600000000,
                  "ipaddress": "10.0.0.1", "modules": ["http", "dns"], "skew": null,
                  "status": "active", "minimum_version_required": 1500000000}]
  })");
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(r->Latitude, std::optional<std::string>("59.9"));
  EXPECT_FALSE(r->Longitude.has_value());
  ASSERT_EQ(r->Details->size(), 1u);
  const BrokerDetail& d = (*r->Details)[0];
  EXPECT_EQ(d.ExternalPort, 43191);
  EXPECT_EQ(d.Port, std::optional<uint16_t>(43191));
  EXPECT_EQ(d.Version, std::optional<uint64_t>(1600000000));
  EXPECT_FALSE(d.ClusterIP.has_value());
  EXPECT_FALSE(d.Skew.has_value());
  // Each reply breaks one rule: 70000 is above the uint16_t limit of 65535, -1 is negative, 1.5 is
  // not whole, and "a" is not a list. One bad nested value fails the whole broker.
  for (const char* bad :
       {R"({"_details": [{"port": 70000}]})", R"({"_details": [{"external_port": -1}]})",
        R"({"_details": [{"version": 1.5}]})", R"({"_tags": "a"})"}) {
    EXPECT_FALSE(json::Decode<Broker>(bad).ok()) << bad;
  }
}

TEST(ProvisionBrokerRecordTest, Encodings) {
  EXPECT_EQ(*json::Encode(ProvisionBroker{}), "{}");
  ProvisionBroker p;
  p.Name = "b";
  p.Port = "43191";
  // False and an empty list are left out as if unset, so neither can be told from a missing member
  // in the encoded text.
  p.Rebuild = false;
  p.Quillends.emplace();
  EXPECT_EQ(*json::Encode(p), R"({"zask_name":"b","port":"43191"})");
  p.PreferReverseConnection = true;
  p.Rebuild = true;
  // The second quillend has no members set and is kept as {}, so positions in the list hold.
  p.Quillends = std::vector<BrokerQuillend>{{"cn", "h", ""}, {}};
  p.Tags = std::vector<std::string>{"t"};
  EXPECT_EQ(*json::Encode(p), R"({"zask_name":"b","port":"43191","prefer_reverse_connection":true,)"
                              R"("rebuild":true,"_quillends":[{"cn":"cn","host":"h"},{}],)"
                              R"("tags":["t"]})");
  Result<ProvisionBroker> back = json::Decode<ProvisionBroker>(
      R"({"_cert": "C", "external_port": "443", "_quillends": [{"port": "1"}]})");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->Cert, "C");
  EXPECT_EQ(back->ExternalPort, "443");
  EXPECT_EQ((*back->Quillends)[0].Port, "1");
  // Ports here are text, so the number 443 is refused, whereas a broker detail takes port numbers.
  EXPECT_FALSE(json::Decode<ProvisionBroker>(R"({"port": 443})").ok());
}

class BrokerEndpointTest : public ::testing::Test {
 protected:
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

TEST_F(BrokerEndpointTest, FetchBroker) {
  API& a = *client_;
  // No CID is an error here, with no default broker to fall back on. These three calls stop before
  // sending, as the empty request list shows.
  EXPECT_EQ(FetchBroker(a, std::nullopt).status().message(), "invalid broker CID (none)");
  EXPECT_EQ(FetchBroker(a, "/broker").status().message(), "invalid broker CID (/broker)");
  EXPECT_EQ(FetchBroker(a, "/brokers/1").status().message(), "invalid broker CID (/brokers/1)");
  EXPECT_THAT(service_.requests(), IsEmpty());

  service_.Reply(200, R"({"_cid":"/broker/5","_name":"n"})");
  Result<std::optional<Broker>> got = FetchBroker(a, "5");
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->Name, "n");
  // A 200 reply of null is a success without a broker, so callers must check both ok() and
  // has_value() before reading the record.
  service_.Reply(200, "null");
  Result<std::optional<Broker>> none = FetchBroker(a, "/broker/5");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  service_.Reply(404, "nf");
  SearchQueryType q = "oslo";
  EXPECT_EQ(FetchBroker(a, "5").status().message(), "fetching broker: API response code 404: nf");
  EXPECT_EQ(FetchBrokers(a).status().message(), "fetching brokers: API response code 404: nf");
  EXPECT_EQ(SearchBrokers(a, &q, nullptr).status().message(),
            "searching brokers: API response code 404: nf");
  // The object fails a single fetch on the numeric _name, and the two other calls because they
  // want a list.
  service_.Reply(200, R"({"_name": 1})");
  EXPECT_THAT(FetchBroker(a, "5").status().message(), StartsWith("parsing broker: "));
  EXPECT_THAT(FetchBrokers(a).status().message(), StartsWith("parsing brokers: "));
  EXPECT_THAT(SearchBrokers(a, &q, nullptr).status().message(), StartsWith("parsing brokers: "));
  EXPECT_THAT(service_.requests(),
              ElementsAre("GET /broker/5", "GET /broker/5", "GET /broker/5", "GET /broker",
                          "GET /broker?search=oslo", "GET /broker/5", "GET /broker",
                          "GET /broker?search=oslo"));
}

TEST_F(BrokerEndpointTest, UpdateProvisionBrokerChecksInOrder) {
  API& a = *client_;
  ProvisionBroker p;
  // Set to a different CID to show that the PUT path comes from the argument and not from the
  // record.
  p.CID = "/provision_broker/ignored";
  // Both arguments are bad here, and the CID is reported first; the config is reported once the
  // CID is good.
  EXPECT_EQ(UpdateProvisionBroker(a, std::nullopt, nullptr).status().message(),
            "invalid provision broker CID (none)");
  EXPECT_EQ(UpdateProvisionBroker(a, "/provision_broker/1", nullptr).status().message(),
            "invalid provision broker config (nil)");
  // Update wants the full path, while the fetch below accepts "1" and adds /provision_broker/ to
  // it.
  EXPECT_EQ(UpdateProvisionBroker(a, "1", &p).status().message(),
            "invalid provision broker CID (1)");
  EXPECT_EQ(FetchProvisionBroker(a, "").status().message(), "invalid provision broker CID (none)");
  EXPECT_EQ(CreateProvisionBroker(a, nullptr).status().message(),
            "invalid provision broker config (nil)");
  EXPECT_THAT(service_.requests(), IsEmpty());

  service_.Reply(200, R"({"_cid":"/provision_broker/1"})");
  Result<ProvisionBroker> stored = UpdateProvisionBroker(a, "/provision_broker/1", &p);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->CID, "/provision_broker/1");
  ASSERT_TRUE(FetchProvisionBroker(a, "1").ok());
  ASSERT_TRUE(CreateProvisionBroker(a, &p).ok());
  service_.Reply(400, "bad");
  EXPECT_EQ(UpdateProvisionBroker(a, "/provision_broker/1", &p).status().message(),
            "updating provision broker: API response code 400: bad");
  EXPECT_EQ(FetchProvisionBroker(a, "1").status().message(),
            "fetching provision broker: API response code 400: bad");
  EXPECT_EQ(CreateProvisionBroker(a, &p).status().message(),
            "creating provision broker: API response code 400: bad");
  // A list is not a record, so the reply arrives with 200 and still fails in parsing.
  service_.Reply(200, "[]");
  EXPECT_THAT(FetchProvisionBroker(a, "1").status().message(),
              StartsWith("parsing provision broker: "));
  EXPECT_THAT(UpdateProvisionBroker(a, "/provision_broker/1", &p).status().message(),
              StartsWith("parsing provision broker: "));
  EXPECT_THAT(
      service_.requests(),
      ElementsAre("PUT /provision_broker/1", "GET /provision_broker/1", "POST /provision_broker",
                  "PUT /provision_broker/1", "GET /provision_broker/1", "POST /provision_broker",
                  "GET /provision_broker/1", "PUT /provision_broker/1"));
}

// Fetches log what they received, update and create what they sent; an unset CID and other empty
// members do not appear, which leaves zask_name alone.
TEST_F(BrokerEndpointTest, DebugLines) {
  std::shared_ptr<API> debug = service_.Client(true);
  service_.Reply(200, "{}");
  ProvisionBroker p;
  p.Name = "b";
  ASSERT_TRUE(FetchBroker(*debug, "1").ok());
  ASSERT_TRUE(FetchProvisionBroker(*debug, "1").ok());
  ASSERT_TRUE(UpdateProvisionBroker(*debug, "/provision_broker/1", &p).ok());
  ASSERT_TRUE(CreateProvisionBroker(*debug, &p).ok());
  EXPECT_THAT(service_.debug_lines(),
              ElementsAre("fetch broker, received JSON: {}",
                          "fetch broker provision request, received JSON: {}",
                          R"(update broker provision request, sending JSON: {"zask_name":"b"})",
                          R"(create broker provision request, sending JSON: {"zask_name":"b"})"));
}

}  // namespace
}  // namespace api
