// Tags: the service's category:value texts, the form they are read back in
// (a set of lower-cased texts) and the schema of every tags attribute.
//
// Free functions without shared state; each result is new and owned by the caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/schema.h"
#include "framework/set.h"

namespace quorvane {

// One tag, "category:value", and a list of tags in the service's order.
using quorvaneTag = std::string;
using quorvaneTags = std::vector<quorvaneTag>;

// A set of the tags lower-cased (Unicode, rune by rune) under the string hash;
// tags that become equal collapse into one.
framework::Set tagsToState(const quorvaneTags& tags);

// The service's tag texts as quorvaneTags, unchanged and in order.
quorvaneTags apiToTags(const std::vector<std::string>& apiTags);

// The schema of a tags attribute: an optional set of texts, each checked by
// validateTag, with the default element hash and no description. A new object
// per call.
std::shared_ptr<framework::Schema> tagMakeConfigSchema();

// The set hash of a tag that state holds lower-cased (tagsToState): the string
// hash of its lower-cased text, so a configured "Env:Prod" and the stored
// "env:prod" are one tag, not a change at every plan.
framework::HashCode hashTagCaseBlind(framework::Value& v);
// Equivalence: the same text lower-cased (toLowerUnicode).
bool sameLowerCased(const framework::Value& a, const framework::Value& b);
// tagMakeConfigSchema with hashTagCaseBlind as set hash and a tag the same as
// its lower-cased form (sameLowerCased), which tagsToState reads back: the
// tags attribute of the resources that read their tags through tagsToState.
// The tags stay as written.
std::shared_ptr<framework::Schema> tagMakeCaseBlindSchema();

// Unicode lower case of a UTF-8 text, rune by rune; invalid bytes are kept.
std::string toLowerUnicode(const std::string& s);

}  // namespace quorvane
