// Validators of attribute values: plain validation functions that schemas name
// directly, constructors that capture an attribute name and a bound, list,
// pattern or flags, the chain validateFuncs, and the cross-field check of a
// contact group record.
//
// A validator returns warnings and errors and never fails itself; messages name
// the attribute by the name captured at construction. Validators are pure
// functions of their value and read-only captures, safe to call from any thread.
// A value of a kind the validator does not take is reported as an error, not a crash.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/contact_group.h"
#include "framework/schema.h"
#include "framework/value.h"
#include "quorvane/descriptions.h"

namespace quorvane {

// One allowed value of an enumerated attribute, and the list of them.
using validString = std::string;
using validStringValues = std::vector<validString>;

// Selects the checks of validateHTTPURL.
using urlParseFlags = int;
inline constexpr urlParseFlags urlSchemeRequired = 1;
inline constexpr urlParseFlags urlEmptyAllowed = 2;
inline constexpr urlParseFlags urlNoPath = 4;
inline constexpr urlParseFlags urlNoPort = 8;
inline constexpr urlParseFlags urlNoScheme = 16;
inline constexpr urlParseFlags urlNoQuery = 32;

// The name of a check type as the service knows it.
using quorvaneCheckType = std::string;

// The known check types: the service type of each registered check type
// (check_types.h) and the service's other types. Built on first use and never
// changed afterwards.
const std::unordered_set<quorvaneCheckType>& validCheckTypes();

// Constructors; all bounds are inclusive.
framework::ValidateFunc validateIntMin(schemaAttr attrName, int64_t min);
framework::ValidateFunc validateIntMax(schemaAttr attrName, int64_t max);
framework::ValidateFunc validateFloatMin(schemaAttr attrName, double min);
framework::ValidateFunc validateFloatMax(schemaAttr attrName, double max);
framework::ValidateFunc validateDurationMin(schemaAttr attrName, std::string minDuration);
framework::ValidateFunc validateDurationMax(schemaAttr attrName, std::string maxDuration);
// Passes when the pattern (RE2, compiled once, when a value is first checked)
// matches anywhere in the text. Otherwise the message says what the attribute
// takes, in words: "Invalid parent specified ("x"): expected "<number>_<metric>"",
// from expected ("\"/broker/<number>\"", "letters, digits and underscores"): a
// pattern says nothing to the user, so every caller names the form.
framework::ValidateFunc validateRegexp(schemaAttr attrName, const std::string& pattern,
                                       std::string expected);
// A user's pattern, which the service matches with its own engine: refused only
// where no common dialect compiles it (an unclosed group or class, a stray ")",
// a trailing backslash, a repetition of nothing, a reversed range). What only
// RE2 lacks (look-arounds, back-references, possessive repetitions, verbs such
// as "(*UTF)") is left to the service.
framework::ValidateFunc validateRegexpSyntax(schemaAttr attrName);
framework::ValidateFunc validateStringIn(schemaAttr attrName, validStringValues valid);
// A CID of the kind: "/contact_group/<id>", "/user/<id>".
framework::ValidateFunc validateContactGroupCID(schemaAttr attrName);
framework::ValidateFunc validateUserCID(schemaAttr attrName);
// A collector's CID, "/broker/<number>": one path segment after the prefix.
framework::ValidateFunc validateCollectorCID(schemaAttr attrName);
framework::ValidateFunc validateHTTPURL(schemaAttr attrName, urlParseFlags checkFlags);
// Runs fns in order and returns the lists of the first that reports anything.
framework::ValidateFunc validateFuncs(std::vector<framework::ValidateFunc> fns);
// A decimal number written as text ("10", "-0.5", "1e3"), which the service
// keeps as written.
framework::ValidateFunc validateNumberText(schemaAttr attrName);
// A colour: "#" and six hexadecimal digits.
framework::ValidateFunc validateColor(schemaAttr attrName);

// Adds an error of a check of the whole configuration, about the attribute or
// block at key ("if.1.then.0.notify"; "" for the resource itself).
void addErrorAt(framework::Diagnostics& d, std::string key, qv::Status error);

// Plain validators.
framework::Diagnostics validateCheckType(const framework::Value& v, const std::string& key);
framework::Diagnostics validateMetricType(const framework::Value& v, const std::string& key);
framework::Diagnostics validateTag(const framework::Value& v, const std::string& key);
framework::Diagnostics validateGraphAxisOptions(const framework::Value& v, const std::string& key);
framework::Diagnostics validateHTTPHeaders(const framework::Value& v, const std::string& key);
framework::Diagnostics validateCheckCloudWatchDimmensions(const framework::Value& v,
                                                          const std::string& key);

// Cross-field check of a contact group record built from configuration: the
// first reminder (not 0) shorter than the aggregation window, then the first
// escalation with only one of its delay and contact group set, is reported.
qv::Status validateContactGroup(const api::ContactGroup& cg);

}  // namespace quorvane
