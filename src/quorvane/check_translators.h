// The small parts every check-type translator is made of.
//
// A check type's writer turns its configuration block into the service's
// check type and configuration keys; its reader rebuilds the block from a
// fetched configuration; its set hash gives the block element its identity.
// This header holds what they share: the scratch copy of a fetched
// configuration (swamp) with its leftover check, the reader helpers that move
// one configuration key into the element being rebuilt, the writers of a set
// hash's canonical text, the orderings of nested lists, the read form of the
// mysql query, the view of a check URL's host and port, and the field
// tables from which a type drives its writer, reader and hash at once. Log
// lines go through logLine (log.h).
//
// Everything here is a pure function of its arguments or works on objects
// owned by one call; nothing is shared, nothing locks. No function throws.
// Reader helpers never fail: a value they cannot use is logged and left out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/set.h"
#include "framework/value.h"

namespace quorvane {

// A check bundle's configuration as the translators see it: key -> text.
using checkConfigMap = std::map<std::string, std::string>;

// A reader's scratch copy of the fetched configuration; each key the reader
// handles is deleted, what is left are the leftovers.
using swamp = checkConfigMap;

// Keys every reader accepts as leftovers.
inline constexpr std::string_view kConfigReverseSecretKey = "reverse:secret_key";
inline constexpr std::string_view kConfigSubmissionURL = "submission_url";

// What a reader does with a leftover key that is not tolerated.
enum class leftoverPolicy {
  kNone,       // the scratch copy is not looked at
  kReturning,  // the read fails with "PROVIDER BUG: API Config not empty: %#v"
  kLogging,    // one "[ERROR]: PROVIDER BUG: API Config not empty: %#v" line per key
};

// Which keys the printed scratch copy hides. The secret is never printed; the
// translators of the first family print "submission_url", the later ones hide
// both tolerated keys.
enum class leftoverPrint {
  kHideSecret,
  kHideTolerated,
};

// Runs the leftover rule over s. Returns the failure of a returning reader, OK
// otherwise (logging readers only log).
qv::Status checkLeftovers(const swamp& s, leftoverPolicy policy,
                          leftoverPrint print = leftoverPrint::kHideSecret);

// The source-like text of a scratch copy, e.g. map[config.Key]string{"a":"1", "b":"2"},
// without the keys that print hides.
std::string swampDebugString(const swamp& s, leftoverPrint print);

// Reader helpers, bound to the fetched configuration, the element being built
// and the scratch copy. Each takes a configuration key and an attribute name;
// keys are looked up in the configuration itself, not in the scratch copy.
class configReader {
 public:
  configReader(const checkConfigMap& config, framework::Value::Map* elem, swamp* scratch)
      : config_(config), elem_(elem), swamp_(scratch) {}

  // The text, an empty one too; the key always leaves the scratch copy.
  void configStringToState(std::string_view key, std::string_view attr);
  // As configStringToState, but an empty text leaves the attribute unset.
  void configNonEmptyStringToState(std::string_view key, std::string_view attr);
  // A signed decimal 64-bit integer. A text that is none is logged, leaves the
  // attribute unset and leaves the key in the scratch copy.
  void configIntToState(std::string_view key, std::string_view attr);
  // As configIntToState, but the text "0" leaves the attribute unset (and the
  // key leaves the scratch copy).
  void configNonZeroIntToState(std::string_view key, std::string_view attr);
  // "on"/"true" and "off"/"false", exactly; anything else is logged. The key
  // always leaves the scratch copy.
  void configStrictBoolToState(std::string_view key, std::string_view attr);
  // 1/t/true/y/yes and 0/f/false/n/no in any case; anything else is logged and
  // the key stays in the scratch copy.
  void configLenientBoolToState(std::string_view key, std::string_view attr);

  // Walks every configuration key longer than prefix: one that begins with it is
  // collected under the rest of the key; every such key leaves the scratch copy.
  // The map (possibly empty) is stored under attr.
  void configPrefixMapToState(std::string_view prefix, std::string_view attr);

  // Deletes the key from the scratch copy (a key the block has no attribute for).
  void consume(std::string_view key);

 private:
  const std::string* find(std::string_view key) const;

  const checkConfigMap& config_;
  framework::Value::Map* elem_;
  swamp* swamp_;
};

// Writers of a set hash's canonical text, bound to the element map and the
// buffer. Each takes an attribute name; an attribute the element lacks (or of
// another kind) writes nothing.
class hashWriter {
 public:
  hashWriter(const framework::Value::Map& elem, std::string* buf) : elem_(elem), buf_(buf) {}

  // A non-empty text, trimmed of surrounding white space.
  void writeHashString(std::string_view attr);
  // An integer in lower-case hexadecimal (0 as 0, -1 as -1).
  void writeHashInt(std::string_view attr);
  // As writeHashInt, but zero writes nothing.
  void writeHashNonZeroInt(std::string_view attr);
  // "true" or "false".
  void writeHashBool(std::string_view attr);
  // Fixed point with six decimals.
  void writeHashFloat(std::string_view attr);
  // A non-empty duration text in its canonical form (60s and 1m both 1m0s); a
  // text that does not parse counts as zero.
  void writeHashDuration(std::string_view attr);
  // A map of texts: keys sorted byte-wise, each key followed by its value,
  // neither trimmed.
  void writeHashStringMap(std::string_view attr);

 private:
  const framework::Value* find(std::string_view attr) const;

  const framework::Value::Map& elem_;
  std::string* buf_;
};

// A new canonical-text buffer (room for 512 bytes).
std::string newHashBuffer();

// The element map a set hash is given. REQUIRES: v holds a map (every block
// element does); anything else yields an empty map.
const framework::Value::Map& hashElement(const framework::Value& v);

// Orderings of a nested list of element maps: absent (null) elements first, then
// by the "index" (mbean properties) or "name" (SNMP oids) text. Both are strict
// weak orderings, so they can be given to std::sort.
bool lessMBeanPropertyByIndex(const framework::Value::List& l, size_t i, size_t j);
bool lessOIDByName(const framework::Value::List& l, size_t i, size_t j);
void sortMBeanPropertiesByIndex(framework::Value::List* l);
void sortOIDsByName(framework::Value::List* l);

// A nested list the service keeps one key per element of, the key named by one
// text of the element ("index" of mbean properties, "name" of SNMP oids): the
// first text two known elements share (the service would keep one of them);
// nothing when none does. at, when given, gets the position of the second of
// the two, where an error about them belongs.
std::optional<std::string> repeatedKey(const framework::Value::Map& elem, const char* list,
                                       const char* key, size_t* at = nullptr);

// The form a mysql query reads back in (queries of one form are one): the
// text without leading and trailing (Unicode) white space.
std::string mysqlQueryStateFunc(const framework::Value& v);

// Host and port of a check's URL, from the parsed URL: user information is
// dropped, a bracketed IPv6 host is given whole without its brackets, and port
// is empty when the URL names none. Nothing when the text has no
// scheme://authority form.
struct urlHostPort {
  std::string host;
  std::string port;
};
std::optional<urlHostPort> parseURLHostPort(std::string_view url);

class quorvaneCheck;
struct checkType;

// Stores a reader's one element under the type's block: as a one-element set
// under the type's set hash, or (consul, statsd: no set hash of their own) as a
// plain one-element list. A refusal returns "Unable to store check %q
// attribute: {{err}}" with the block name.
qv::Status storeCheckTypeBlock(framework::ResourceData* d, const checkType& type,
                               framework::Value::Map elem);

// The host of a check's URL, as the target follows it (targetFollowsURL);
// nothing when the URL has no scheme://authority form.
std::optional<std::string> checkURLHost(std::string_view url);

// What a check's URL gives the record besides its target: its port the "port"
// key when that is missing or empty. An empty port is never written (it would
// fail every read). Nothing when the URL has no scheme://authority form.
void applyURLPort(quorvaneCheck* check, std::string_view url);

// One attribute of a block element and the configuration key it travels
// under. A type that lists all its attributes so drives its writer, reader
// and set hash from the one table: none of the three can leave one out.
enum class fieldForm {
  kText,          // written as it is; read back as it is, "" too; hashed when not empty
  kOptionalText,  // written as it is; read back when not empty; hashed when not empty
  kInt,           // written in decimal; read back as an integer; hashed in hexadecimal
  kOptionalInt,   // written and hashed when not 0; read back when not "0"
  kBool,          // written "true"/"false"; read back leniently; hashed "true"/"false"
  kFlag,          // written "true" when set, else left out; read back strictly; hashed as kBool
  kTextMap,       // each entry under key followed by its name (key is the prefix); read
                  // back from every key after the prefix; hashed in key order
  kTarget,        // no key: the attribute the type's target rule takes the target from,
                  // read back from the target; hashed when not empty
};
struct checkField {
  const char* key;
  const char* attr;
  fieldForm form;
};

// The writer's part: each field of elem into the check's configuration.
void writeFields(std::span<const checkField> fields, const framework::Value::Map& elem,
                 quorvaneCheck* check);
// The reader's part: each field from the check into the element r builds.
void readFields(std::span<const checkField> fields, const quorvaneCheck& check, configReader* r,
                framework::Value::Map* elem);
// The hash's part, in the table's order.
void hashField(const checkField& field, hashWriter* w);
void hashFields(std::span<const checkField> fields, hashWriter* w);

}  // namespace quorvane
