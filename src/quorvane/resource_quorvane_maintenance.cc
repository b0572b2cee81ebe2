/*
 * Turns a time window over an account, a check, a rule set or a host into the service's record and
 * back into attributes. The schema checks that a time parses and is not before 1970, and that the
 * stop is not before the start. ParseConfig then converts the texts to Unix seconds, and
 * maintenanceRead prints the seconds back in the process's zone, where sameInstant makes a
 * differently written text count as unchanged. Both directions use the kCovered table, and both
 * time conversions rest on daysFromCivil. The other handlers pass the API's functions to shared
 * lifecycle helpers.
 */
#include "quorvane/resource_quorvane_maintenance.h"

#include <ctime>
#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/importer.h"
#include "quorvane/lifecycle.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

// What a window covers: the attribute that names it and the record's type.
struct coveredItem {
  const char* attribute;
  const char* type;
};
// Read in both directions: ParseConfig goes from attribute to type, maintenanceRead from type to
// attribute. The two names differ only for "target", which the record calls "host". The attribute
// names must match the schema's keys.
constexpr coveredItem kCovered[] = {
    {"account", "account"}, {"check", "check"}, {"rule_set", "rule_set"}, {"target", "host"}};

// Reads exactly n decimal digits at pos, with no sign or blank allowed. It checks the length
// before touching the text, so a pos near the end is refused rather than read past. On failure
// *out is left unwritten, so callers must test the result first.
bool digits(const std::string& s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Needs m in 1 to 12, since it indexes the table; parseRFC3339Seconds tests the month first in
  // the same condition.
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, which puts the leap day at the end of
  // the shifted year. For 1970-01-01 this gives y = 1969.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The 399 makes the division round down for negative years,
  // so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1: for January 1 it is (153 * 10 + 2) / 5 + 0 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01, era 4 gives 584388 and
  // doe is 135080, which sum to 719468, so the result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The framework's RFC 3339 check, plus the one limit of the record: its times
// are unsigned seconds, so an instant before 1970 cannot be sent.
framework::Diagnostics validateRFC3339Time(const Value& v, const std::string& key) {
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kString) {
    d.errors.push_back(qv::Errorf("%q: invalid RFC3339 timestamp", key));
    return d;
  }
  auto secs = parseRFC3339Seconds(v.AsString());
  if (!secs.ok()) {
    // Parsing comes before the sign test because *secs holds a time only when secs.ok(). The epoch
    // itself, 0, passes.
    d.errors.push_back(qv::Errorf("%q: invalid RFC3339 timestamp", key));
  } else if (*secs < 0) {
    d.errors.push_back(qv::Errorf(
        "%q: %q is before 1970-01-01T00:00:00Z, which the service cannot hold", key, v.AsString()));
  }
  return d;
}

// The record holds whole seconds, which read writes back in the provider's
// local zone: a text naming the same second (in any offset, with a fraction or
// not) is the same time, kept as written whatever zone the provider runs in.
bool sameInstant(const Value& a, const Value& b) {
  if (a.kind() != Value::Kind::kString || b.kind() != Value::Kind::kString) return false;
  auto x = parseRFC3339Seconds(a.AsString());
  auto y = parseRFC3339Seconds(b.AsString());
  // Example: "2026-01-02T18:00:00+01:00" and "2026-01-02T17:00:00Z" are equal. A text that does
  // not parse equals nothing, so a malformed value still shows as a change.
  return x.ok() && y.ok() && *x == *y;
}

// A window that ends before it begins silences nothing.
framework::Diagnostics validateWindow(const Value::Map& config) {
  framework::Diagnostics d;
  auto start = config.find("start");
  auto stop = config.find("stop");
  if (start == config.end() || stop == config.end() ||
      start->second.kind() != Value::Kind::kString || stop->second.kind() != Value::Kind::kString) {
    return d;  // unknown until apply, or refused by the attribute checks
  }
  auto from = parseRFC3339Seconds(start->second.AsString());
  auto to = parseRFC3339Seconds(stop->second.AsString());
  // The comparison is of instants, not texts, so differing offsets are handled. Equal times pass,
  // and a text that does not parse is left to validateRFC3339Time, which reports it under its own
  // key.
  if (from.ok() && to.ok() && *to < *from) {
    d.errors.push_back(
        qv::Errorf("stop (%q) is before start (%q): a maintenance window ends "
                   "at or after its start",
                   stop->second.AsString(), start->second.AsString()));
  }
  return d;
}

// The record's times are unsigned, so a negative count must not reach the cast, where it would
// wrap to a huge value. Text that does not parse and times before 1970 both give 0.
uint64_t unixSeconds(const std::string& text) {
  auto s = parseRFC3339Seconds(text);
  return s.ok() && *s > 0 ? static_cast<uint64_t>(*s) : 0;
}

// The severities as the service returned them, as texts: a list entry by entry,
// a single value as a list of one; nothing when absent.
std::vector<std::string> severitiesToState(const api::OpenValue& v) {
  std::vector<std::string> out;
  auto textOf = [](const api::OpenValue& e) -> std::string {
    if (e.is_string()) return e.get<std::string>();
    if (e.is_number_integer() || e.is_number_unsigned()) return e.dump();
    if (e.is_number_float()) {
      double d = e.get<double>();
      // A whole number held as a float is printed without a fraction, 3.0 as "3", so that it
      // matches the way the configuration writes a severity.
      if (d == static_cast<double>(static_cast<int64_t>(d))) {
        return std::to_string(static_cast<int64_t>(d));
      }
    }
    return e.dump();
  };
  if (v.is_null()) return out;
  if (v.is_array()) {
    for (const auto& e : v) out.push_back(textOf(e));
    return out;
  }
  out.push_back(textOf(v));
  return out;
}

}  // namespace

qv::Result<int64_t> parseRFC3339Seconds(const std::string& s) {
  auto bad = [&s]() { return qv::Errorf("invalid RFC3339 timestamp %q", s); };
  int year, month, day, hour, minute, second;
  // The order matters: the size test precedes the first s[4], and 20 characters, as in
  // "2020-01-01T00:00:00Z", is the shortest valid text. After it the fixed positions up to s[19]
  // can be read without further tests. Only a capital 'T' is accepted as separator.
  if (!digits(s, 0, 4, &year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, &month) ||
      s[7] != '-' || !digits(s, 8, 2, &day) || s[10] != 'T' || !digits(s, 11, 2, &hour) ||
      s[13] != ':' || !digits(s, 14, 2, &minute) || s[16] != ':' || !digits(s, 17, 2, &second)) {
    return bad();
  }
  // The month range is tested before daysInMonth uses it as an index. February 29 passes only in
  // leap years, and a leap second written as 60 is refused.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return bad();
  }
  size_t pos = 19;
  if (s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A point must be followed by at least one digit. The digits are skipped, not rounded, so
    // 05.999 counts as second 5.
    if (pos == start) return bad();
  }
  int64_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // Each part is tested for length before it is read, so a text cut off after the sign or the
    // hours is refused.
    if (!digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return bad();
    }
    // The sign covers hours and minutes together: "-05:30" is -(18000 + 1800) = -19800.
    offset = (s[pos] == '-' ? -1 : 1) * (int64_t{oh} * 3600 + int64_t{om} * 60);
    pos += 6;
  } else {
    return bad();
  }
  // Refuses trailing text after the zone.
  if (pos != s.size()) return bad();
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is subtracted because local time runs ahead of UTC by it.
  // "2020-01-01T10:00:00+02:00" is 18262 * 86400 + 36000 - 7200 = 1577865600, which is 08:00 UTC.
  return days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second - offset;
}

std::string formatRFC3339Local(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // When the local conversion fails, the fields are filled in UTC, and the offset computed below
  // then comes out as 0.
  if (localtime_r(&t, &tm) == nullptr) gmtime_r(&t, &tm);
  std::string out = qv::Sprintf("%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The offset from the fields themselves: not every C library has tm_gmtoff.
  long off = static_cast<long>(
      int64_t{daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)} * 86400 +
      int64_t{tm.tm_hour} * 3600 + int64_t{tm.tm_min} * 60 + tm.tm_sec - seconds);
  // The offset is the local fields read as if they were UTC, minus the real seconds: fields
  // showing 10:00 for an instant at 08:00 UTC give 7200, printed as "+02:00".
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  // The sign is kept apart before the division, so -19800 prints as "-05:30" and not with negative
  // parts.
  if (off < 0) off = -off;
  return out + qv::Sprintf("%s%02d:%02d", std::string(1, sign), off / 3600, (off % 3600) / 60);
}

quorvaneMaintenance newMaintenance() {
  return wrapRecord<quorvaneMaintenance>(api::NewMaintenanceWindow());
}

qv::Result<quorvaneMaintenance> loadMaintenance(api::API& client, const std::string& cid) {
  return wrapFetched<quorvaneMaintenance>(api::FetchMaintenanceWindow(client, cid));
}

qv::Status quorvaneMaintenance::ParseConfig(framework::ResourceData* d) {
  // At most one of the four should have a value, as the schema makes them conflict; were several
  // set, the last in table order would win. With none set, Item and Type stay as newMaintenance
  // left them.
  for (const coveredItem& c : kCovered) {
    if (auto v = optionalText(d, c.attribute)) {
      Item = *v;
      Type = c.type;
    }
  }
  if (auto v = optionalText(d, "notes")) Notes = *v;
  if (auto [v, ok] = d->GetOk("severities"); ok) {
    // Starts from an empty array so that the configured list replaces whatever value the record
    // held.
    Severities = api::OpenValue::array();
    for (const std::string& s : texts(v)) Severities.push_back(s);
  }
  if (auto v = optionalText(d, "start")) Start = unixSeconds(*v);
  if (auto v = optionalText(d, "stop")) Stop = unixSeconds(*v);
  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = derefStringList(flattenSet(v));
  return qv::Status::OK();
}

qv::Status quorvaneMaintenance::Create(api::API& client) {
  return createRecord(this, client, api::CreateMaintenanceWindow);
}

qv::Status quorvaneMaintenance::Update(api::API& client) {
  return updateRecord(*this, client, api::UpdateMaintenanceWindow,
                      "Unable to update maintenance %s: {{err}}");
}

const attrDescrs& maintenanceDescriptions() {
  // Built once on first use and never freed, so the returned reference holds for the life of the
  // process.
  static const attrDescrs* const t = new attrDescrs{
      {"account",
       "The CID of the account the window covers (\"/account/<id>\"); conflicts with check, "
       "rule_set and target"},
      {"check",
       "The CID of the check the window covers (\"/check/<id>\"); conflicts with account, "
       "rule_set and target"},
      {"rule_set",
       "The CID of the rule set the window covers (\"/rule_set/<id>\"); conflicts with account, "
       "check and target"},
      {"target",
       "The host the window covers, as checks name it in their target; conflicts with account, "
       "check and rule_set"},
      {"notes", "Notes about the maintenance window"},
      {"severities",
       "The alert severities the window silences, each \"1\" (highest) to \"5\"; at least one"},
      {"start",
       "When the window begins, an RFC 3339 time (\"2026-01-02T15:04:05Z\"); the same instant "
       "in another offset is no change"},
      {"stop",
       "When the window ends, an RFC 3339 time (\"2026-01-02T18:00:00+01:00\"); the same "
       "instant in another offset is no change"},
      {"tags", "Tags of the maintenance window, each \"category:value\" or a bare word"},
  };
  return *t;
}

std::shared_ptr<framework::Resource> resourceMaintenance() {
  // What the window covers: one of the four, or none.
  const exclusiveGroup item("", {"account", "check", "rule_set", "target"});
  // Gives each of the four attributes its conflicts with the other three. A target passes no
  // check, since a host name has no CID form to match.
  auto covered = [&item](const char* name, framework::ValidateFunc check = nullptr) {
    return attr({.Type = ValueType::kString,
                 .Optional = true,
                 .ConflictsWith = item.conflictsOf(name),
                 .ValidateFn = std::move(check)});
  };
  // A text that is no CID of its kind names nothing the service could cover.
  auto cidOf = [](const char* name, const std::string& kind) {
    // For "check" the pattern accepts "/check/123" and refuses "123" or "/check/1/2".
    return validateRegexp(name, "^/" + kind + "/[^/\\s]+$",
                          qv::Sprintf("a CID, \"/%s/<id>\"", kind));
  };
  // Shared by start and stop. Equivalent is needed because a read may return another text for the
  // same second.
  const Schema time{.Type = ValueType::kString,
                    .Required = true,
                    .ValidateFn = validateRFC3339Time,
                    .Equivalent = sameInstant};
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(
          maintenanceDescriptions(),
          {
              {"account", covered("account", cidOf("account", "account"))},
              {"check", covered("check", cidOf("check", "check"))},
              {"rule_set", covered("rule_set", cidOf("rule_set", "rule_set"))},
              {"target", covered("target")},
              {"notes", attr({.Type = ValueType::kString, .Optional = true})},
              {"severities", textList({.Required = true, .MinItems = 1},
                                      {.ValidateFn = validateRegexp(
                                           "severities", "[1-5]", "a severity, \"1\" to \"5\"")})},
              {"start", attr(time)},
              {"stop", attr(time)},
              // An empty tag is not sent, and would show again at every plan.
              {"tags",
               textList({.Optional = true},
                        {.ValidateFn = validateRegexp("tags", ".+", "a tag that is not empty")})},
          }),
      .Create = maintenanceCreate,
      .Read = maintenanceRead,
      .Update = maintenanceUpdate,
      .Delete = maintenanceDelete,
      .Exists = maintenanceExists,
      .Importer = importerPassthroughUnescape(),
      .ValidateConfigFn = validateWindow,
      .Description = "A maintenance window: for a time, alerts of the given severities on an "
                     "account, a check, a rule set or a host are silenced.",
  });
}

qv::Status maintenanceCreate(framework::ResourceData* d, const framework::Meta& meta) {
  return createObject(d, meta, newMaintenance(), "maintenance", maintenanceRead);
}

qv::Status maintenanceRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(quorvaneMaintenance m, loadMaintenance(*client, d->Id()));
  // The identifier is taken from the fetched record, so the state holds the service's own form of
  // the CID.
  d->SetId(m.CID);
  stateWriter state(d, "Unable to store maintenance %q attribute: {{err}}");
  // Another kind of item writes none of the four, which keep what they held.
  for (const coveredItem& c : kCovered) {
    // A record of type "host" writes its item to target; the attributes of the other types are not
    // touched.
    if (m.Type == c.type) state.Set(c.attribute, m.Item);
  }
  state.Set("notes", m.Notes);
  state.Set("severities", Value(severitiesToState(m.Severities)));
  // In a zone one hour ahead, "2026-01-02T15:04:05Z" comes back as "2026-01-02T16:04:05+01:00",
  // which sameInstant treats as no change.
  state.Set("start", formatRFC3339Local(static_cast<int64_t>(m.Start)));
  state.Set("stop", formatRFC3339Local(static_cast<int64_t>(m.Stop)));
  // A record without tags is stored as an empty list.
  state.Set("tags", Value(m.Tags.value_or(std::vector<std::string>{})));
  // The single writes above are not checked one by one; their outcome is returned here.
  return state.status();
}

qv::Status maintenanceUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  // The record handed over is a new one, not one fetched with loadMaintenance.
  return updateObject(d, meta, newMaintenance(), "maintenance", maintenanceRead);
}

qv::Status maintenanceDelete(framework::ResourceData* d, const framework::Meta& meta) {
  return deleteObject(d, meta, api::DeleteMaintenanceWindowByCID, "maintenance");
}

qv::Result<bool> maintenanceExists(framework::ResourceData* d, const framework::Meta& meta) {
  return objectExists(d, meta, api::FetchMaintenanceWindow);
}

}  // namespace quorvane
