// The external check type of quorvane_check: the service runs a command with
// up to ten arguments and extracts metrics from its output.
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

// Sets how many argN attributes exist. The key list and the descriptions both count up to it, so a
// change reaches the schema, the writer, the reader and the hash together.
constexpr int kExternalArgs = 10;

// command, output_extract, arg1 .. arg10: the order of the keys and of the hash.
const std::vector<std::string>& externalAttrs() {
  // Builds twelve names once: the two fixed ones, then "arg1" to "arg10". The loop starts at 1
  // because the attribute names do.
  static const std::vector<std::string> kAttrs = [] {
    std::vector<std::string> a = {"command", "output_extract"};
    for (int i = 1; i <= kExternalArgs; ++i) a.push_back(qv::Sprintf("arg%d", i));
    return a;
  }();
  return kAttrs;
}

// Serves the argument descriptions, so n runs from 1 to kExternalArgs: 2 gives "2nd" and 10 gives
// "10th". The plain "th" ending is right for 4 to 20.
std::string ordinal(int n) {
  switch (n) {
    case 1:
      return "1st";
    case 2:
      return "2nd";
    case 3:
      return "3rd";
    default:
      return qv::Sprintf("%dth", n);
  }
}

const attrDescrs& checkExternalDescriptions() {
  static const attrDescrs* const t = [] {
    auto* table = new attrDescrs{
        {"command", "The full path to the command to run"},
        {"output_extract",
         "The output extraction method: JSON or NAGIOS, otherwise treated as regexp"},
    };
    // The keys are formatted just as in externalAttrs(), so each argument in the schema finds its
    // description under the same name.
    for (int i = 1; i <= kExternalArgs; ++i) {
      (*table)[qv::Sprintf("arg%d", i)] = qv::Sprintf("The %s argument to the command", ordinal(i));
    }
    return table;
  }();
  return *t;
}

// The extraction is one of the two named methods or else a pattern, which the
// service compiles.
framework::ValidateFunc validateOutputExtract() {
  framework::ValidateFunc notEmpty = validateRegexp(
      "output_extract", "(?s).", "\"JSON\", \"NAGIOS\" or a regular expression, not empty");
  framework::ValidateFunc pattern = validateRegexpSyntax("output_extract");
  return [notEmpty, pattern](const Value& v, const std::string& key) {
    if (v.kind() == Value::Kind::kString && (v.AsString() == "JSON" || v.AsString() == "NAGIOS")) {
      return framework::Diagnostics{};
    }
    return validateFuncs({notEmpty, pattern})(v, key);
  };
}

framework::SchemaMap schemaCheckExternal() {
  framework::SchemaMap m;
  for (const std::string& attrName : externalAttrs()) {
    m[attrName] = attr({.Type = ValueType::kString, .Optional = true});
  }
  // The service runs nothing for an empty command.
  m["command"] = attr(
      {.Type = ValueType::kString,
       .Required = true,
       .ValidateFn = validateRegexp("command", "(?s).", "the full path of a command, not empty")});
  m["output_extract"] =
      attr({.Type = ValueType::kString, .Required = true, .ValidateFn = validateOutputExtract()});
  return m;
}

// Assigns all twelve keys for each element, including those of arguments the user left unset. With
// several elements the last one would win, as they write to the same keys.
qv::Status checkConfigToAPIExternal(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "external";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    for (const std::string& attrName : externalAttrs()) {
      check->config()[attrName] = text(elem, attrName);
    }
  }
  return qv::Status::OK();
}

// Reads by way of a configReader, which gets the config, the element to fill and a scratch copy
// for tracking what is left over. The leftover check has to follow the reads, and an error from it
// returns before the block is stored, so the state keeps its former block.
qv::Status checkAPIToStateExternal(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap config(check->config().begin(), check->config().end());
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  for (const std::string& attr : externalAttrs()) r.configStringToState(attr, attr);
  QV_RETURN_IF_ERROR(checkLeftovers(scratch, leftoverPolicy::kReturning));
  return storeCheckTypeBlock(d, kCheckExternal, std::move(elem));
}

// Uses the order of externalAttrs(), so the position of an argument counts: swapping the values of
// arg1 and arg2 changes the text that is hashed.
framework::HashCode hashCheckExternal(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  for (const std::string& attr : externalAttrs()) w.writeHashString(attr);
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckExternal = {
    .block = "external",
    .serviceType = "external",
    .description = "External check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkExternalDescriptions,
    .attributes = schemaCheckExternal,
    .writer = checkConfigToAPIExternal,
    .reader = checkAPIToStateExternal,
    .hash = hashCheckExternal,
    .target = targetNone(),
};

}  // namespace quorvane
