// Shared helpers of the provider package: attribute names and description
// tables with convertToHelperSchema, conversions between untyped framework
// values and texts, the duration state and difference functions, the contact
// group identifier helpers, the unescaping importer, the source-like printing of
// framework values, and the provider's diagnostic log line.
//
// Everything is a free function without state of its own, safe from any thread;
// convertToHelperSchema writes descriptions into the schema objects it is given,
// so callers must not build over one shared schema from two threads at once.
// Failures are returned as values, never thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/set.h"
#include "framework/value.h"

namespace quorvane {

// An attribute name, a description, and a table from names to descriptions.
// An entry with empty text counts as present.
using schemaAttr = std::string;
using attrDescr = std::string;
using attrDescrs = std::map<schemaAttr, attrDescr>;

// Writes each attribute's description from the table into its schema object (in
// place: holders of a shared schema see it); an attribute without an entry keeps
// its description and logs "[WARN] PROVIDER BUG: Unable to find description for
// attr %q". Returns the same schema objects under their names.
framework::SchemaMap convertToHelperSchema(const attrDescrs& table,
                                           const framework::SchemaMap& attributes);

// A computed attribute of the given type, described from the table (no
// description when the table has no entry).
std::shared_ptr<framework::Schema> computedAttr(const attrDescrs& table, const std::string& name,
                                                framework::ValueType type);

// The elements that are non-empty texts, in order; everything else is dropped.
std::vector<std::optional<std::string>> flattenList(const framework::Value::List& l);
// flattenList of the set's elements in its listing order.
std::vector<std::optional<std::string>> flattenSet(const framework::Set& s);
// flattenSet of a set value; a list value is flattened as it is, anything else
// gives nothing.
std::vector<std::optional<std::string>> flattenSet(const framework::Value& v);
// The present texts in order.
std::vector<std::string> derefStringList(const std::vector<std::optional<std::string>>& l);
// One map {attrName: text} per text, in order: the state form of a set of
// one-attribute blocks.
framework::Value::List stringListToSet(const std::vector<std::string>& l,
                                       const schemaAttr& attrName);

// A present optional text becomes its text, an absent one no value (null).
framework::Value indirect(const std::optional<std::string>& s);
// An absent optional text as empty text, so the attribute reads as "" and never
// as null.
framework::Value textOrEmpty(const std::optional<std::string>& s);
// Any other value passes unchanged.
framework::Value indirect(const framework::Value& v);

// The text without leading and trailing (Unicode) white space; an invalid
// UTF-8 byte counts as text.
std::string trimUnicodeSpace(std::string_view s);
// State function: the text without leading and trailing (Unicode) white space.
std::string suppressWhitespace(const framework::Value& v);
// State function: a duration text as whole seconds (fraction dropped toward
// zero) followed by "s"; an unparsable text gives
// "<unable to normalize time duration %s: %v>", a non-text
// "<unable to normalize duration on %#v>".
std::string normalizeTimeDurationStringToSeconds(const framework::Value& v);
// A number of seconds as the service holds it (single precision), in the
// shortest plain decimal text that reads back as that number, followed by "s":
// 2.5 -> "2.5s", 60 -> "60s".
std::string secondsText(float seconds);
// State function: a duration text as secondsText gives it for the number the
// service will hold ("2500ms" -> "2.5s", "1m" -> "60s"), so the planned value is
// the one read back; unparsable texts and non-texts as above.
std::string normalizeTimeDurationStringToFractionalSeconds(const framework::Value& v);
// Difference suppression: true when both texts parse as equal durations.
bool suppressEquivalentTimeDurations(const std::string& key, const std::string& oldValue,
                                     const std::string& newValue, const framework::ResourceData* d);

// The number of a contact group CID "/contact_group/<digits>". Fails with "Did
// not find a valid contact_group ID in the CID %q", or, when the digits do not
// fit a signed 64-bit integer, "invalid contact_group ID: unable to find an ID
// in %q: <reason>" (the number is then -1 in the caller's terms).
qv::Result<int64_t> failoverGroupCIDToID(const std::optional<std::string>& cid);
// 0 gives "", any other number "/contact_group/<n>".
std::string failoverGroupIDToCID(int64_t id);

// Importer state function: the identifier with its path escapes undone becomes
// the resource identifier (an identifier that does not unescape becomes "",
// which makes the framework refuse the import); nothing is fetched.
qv::Result<std::vector<std::shared_ptr<framework::ResourceData>>> importStatePassthroughUnescape(
    std::shared_ptr<framework::ResourceData> d, const framework::Meta& meta);
// The importer made of it.
std::shared_ptr<framework::Importer> importerPassthroughUnescape();

// The source-like form of a value: "text", 5, 1.5, true, <nil>,
// []interface {}{"a", 1}, map[string]interface {}{"k":"v"}.
std::string goSyntax(const framework::Value& v);

// Writes one diagnostic line through the standard line logger (standard error,
// date and time first). Thread-safe.
void logLine(const std::string& line);
// Tests only: sends the lines to sink instead (an empty sink restores stderr).
void setLogSinkForTesting(std::function<void(const std::string&)> sink);

}  // namespace quorvane
