/*
 * Translates check settings between typed block elements and the text-keyed configuration, and
 * builds the canonical text that gives an element its hash. On a read, configReader looks keys up
 * in the fetched configuration, stores values in the element and erases handled keys from a
 * scratch copy; checkLeftovers then judges what remains, so it belongs after the reader helpers.
 * On a write, writeFields fills the check's configuration, while hashWriter appends attributes to
 * one buffer. writeFields, readFields and hashField switch over the same forms, so a change to one
 * form has to be weighed in all three.
 */
#include "quorvane/check_translators.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/mask.h"
#include "base/url.h"
#include "quorvane/check.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/duration.h"
#include "quorvane/element.h"
#include "quorvane/log.h"
#include "quorvane/state_writer.h"

namespace quorvane {

using framework::Value;

namespace {

// Matches the whole key: one that merely begins with either name still counts as a leftover.
bool isTolerated(const std::string& key) {
  return key == kConfigReverseSecretKey || key == kConfigSubmissionURL;
}

// Go's strconv.ParseInt(s, 10, 64): an optional sign, then decimal digits only.
std::optional<int64_t> parseInt64(const std::string& s, std::string* err) {
  // i marks where the digits begin. An empty text, or a sign alone, leaves i at the end and is
  // refused before the scan.
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
  if (i == s.size()) {
    *err = qv::Sprintf("strconv.ParseInt: parsing %q: invalid syntax", s);
    return std::nullopt;
  }
  // strtoll skips leading white space and stops quietly at the first foreign character, so without
  // this scan " 12" and "12abc" would both be accepted as 12.
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') {
      *err = qv::Sprintf("strconv.ParseInt: parsing %q: invalid syntax", s);
      return std::nullopt;
    }
  }
  // strtoll reports overflow through errno and does not clear it on success; a stale ERANGE from
  // an earlier call would make a good value look out of range.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // 9223372036854775808, one above the maximum, ends here; strtoll itself returns the clamped
  // maximum, which must not pass as the value.
  if (errno == ERANGE) {
    *err = qv::Sprintf("strconv.ParseInt: parsing %q: value out of range", s);
    return std::nullopt;
  }
  return static_cast<int64_t>(v);
}

// Folds A to Z only and leaves other bytes alone, so the result does not depend on the process
// locale.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string hexInt(int64_t v) {
  if (v < 0) {
    // Negating the smallest int64 directly would overflow, so 1 is added before the sign change
    // and again after it: -16 becomes -15, then 15, then 16, and prints as -10.
    uint64_t mag = static_cast<uint64_t>(-(v + 1)) + 1;
    return qv::Sprintf("-%x", mag);
  }
  return qv::Sprintf("%x", v);
}

}  // namespace

std::string swampDebugString(const swamp& s, leftoverPrint print) {
  qv::TypedMap m{"map[config.Key]string", {}};
  for (const auto& [k, v] : s) {
    // Tested before the print mode, because kHideSecret does not consult isTolerated and would
    // otherwise let this key through.
    if (k == kConfigReverseSecretKey) continue;
    if (print == leftoverPrint::kHideTolerated && isTolerated(k)) continue;
    m.values[k] = v;
  }
  return qv::MaskSecrets(qv::Sprintf("%#v", m));
}

qv::Status checkLeftovers(const swamp& s, leftoverPolicy policy, leftoverPrint print) {
  if (policy == leftoverPolicy::kNone) return qv::Status::OK();
  for (const auto& [k, v] : s) {
    if (isTolerated(k)) continue;
    // A returning reader stops at the first untolerated key, since the message prints the whole
    // scratch copy anyway. A logging reader goes on, so three leftovers give the same full text
    // three times.
    if (policy == leftoverPolicy::kReturning) {
      return qv::Errorf("PROVIDER BUG: API Config not empty: %s", swampDebugString(s, print));
    }
    logLine(
        qv::Sprintf("[ERROR]: PROVIDER BUG: API Config not empty: %s", swampDebugString(s, print)));
  }
  return qv::Status::OK();
}

// ---- reader helpers -------------------------------------------------------

const std::string* configReader::find(std::string_view key) const {
  // The pointer returned leads into the fetched configuration, so it stays usable after the key is
  // consumed from the scratch copy.
  auto it = config_.find(std::string(key));
  return it == config_.end() ? nullptr : &it->second;
}

// Erasing an absent key does nothing, so helpers may consume a key that was never fetched or was
// consumed before.
void configReader::consume(std::string_view key) { swamp_->erase(std::string(key)); }

void configReader::configStringToState(std::string_view key, std::string_view attr) {
  // A missing key leaves the attribute unset, whereas a present but empty one stores "".
  if (const std::string* v = find(key)) (*elem_)[std::string(attr)] = *v;
  consume(key);
}

void configReader::configNonEmptyStringToState(std::string_view key, std::string_view attr) {
  if (const std::string* v = find(key); v != nullptr && !v->empty()) {
    (*elem_)[std::string(attr)] = *v;
  }
  consume(key);
}

void configReader::configIntToState(std::string_view key, std::string_view attr) {
  const std::string* v = find(key);
  if (v == nullptr) {
    consume(key);
    return;
  }
  std::string err;
  std::optional<int64_t> n = parseInt64(*v, &err);
  if (!n) {
    logLine(qv::Sprintf("[ERROR]: Unable to convert %s to an integer: %v", key, err));
    // Returns without consuming, so the unusable value shows up twice: in the line above and,
    // unless the policy is kNone, in the leftover check.
    return;
  }
  (*elem_)[std::string(attr)] = *n;
  consume(key);
}

void configReader::configNonZeroIntToState(std::string_view key, std::string_view attr) {
  const std::string* v = find(key);
  // Compares text, not numbers: "0" is skipped, while "00" or "+0" goes on to configIntToState and
  // is stored as 0.
  if (v != nullptr && *v == "0") {
    consume(key);
    return;
  }
  configIntToState(key, attr);
}

void configReader::configStrictBoolToState(std::string_view key, std::string_view attr) {
  if (const std::string* v = find(key)) {
    if (*v == "on" || *v == "true") {
      (*elem_)[std::string(attr)] = true;
    } else if (*v == "off" || *v == "false") {
      (*elem_)[std::string(attr)] = false;
    } else {
      // Control continues to consume, so unlike in the lenient reader a bad value is reported here
      // and not again as a leftover.
      logLine(qv::Sprintf("PROVIDER BUG: unsupported value %q returned in key %q", *v, key));
    }
  }
  consume(key);
}

void configReader::configLenientBoolToState(std::string_view key, std::string_view attr) {
  const std::string* v = find(key);
  if (v == nullptr) {
    consume(key);
    return;
  }
  // Folding first lets "TRUE" and "Yes" match. An empty text matches neither list and is logged as
  // unsupported.
  std::string l = lower(*v);
  if (l == "1" || l == "t" || l == "true" || l == "y" || l == "yes") {
    (*elem_)[std::string(attr)] = true;
  } else if (l == "0" || l == "f" || l == "false" || l == "n" || l == "no") {
    (*elem_)[std::string(attr)] = false;
  } else {
    logLine(qv::Sprintf("PROVIDER BUG: unsupported boolean: %q for API Config Key %q", *v, key));
    return;
  }
  consume(key);
}

void configReader::configPrefixMapToState(std::string_view prefix, std::string_view attr) {
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : config_) {
    // A key equal to the prefix has no name left to store under, so it is passed over and stays in
    // the scratch copy.
    if (k.size() <= prefix.size()) continue;
    if (std::string_view(k).substr(0, prefix.size()) == prefix) {
      m[k.substr(prefix.size())] = v;
    }
    // Runs for non-matching keys too. Helpers called later still find those keys, because find
    // reads config_ and not the scratch copy.
    swamp_->erase(k);
  }
  (*elem_)[std::string(attr)] = Value(m);
}

// ---- hash writers ---------------------------------------------------------

std::string newHashBuffer() {
  std::string b;
  b.reserve(512);
  return b;
}

const Value::Map& hashElement(const Value& v) {
  // The function returns a reference, so the empty result needs storage that outlives the call. In
  // the other case the reference is tied to v.
  static const Value::Map kEmpty;
  return v.kind() == Value::Kind::kMap ? v.AsMap() : kEmpty;
}

const Value* hashWriter::find(std::string_view attr) const {
  auto it = elem_.find(std::string(attr));
  return it == elem_.end() ? nullptr : &it->second;
}

void hashWriter::writeHashString(std::string_view attr) {
  const Value* v = find(attr);
  // Unset and empty texts leave the buffer alike, so clearing a text gives the same hash as
  // leaving it out.
  if (v == nullptr || v->kind() != Value::Kind::kString || v->AsString().empty()) return;
  buf_->append(trimUnicodeSpace(v->AsString()));
}

void hashWriter::writeHashInt(std::string_view attr) {
  const Value* v = find(attr);
  // Numbers held as floats are accepted as well and go through AsInt, so 10 adds "a" whichever way
  // it is held.
  if (v == nullptr || (v->kind() != Value::Kind::kInt && v->kind() != Value::Kind::kFloat)) return;
  buf_->append(hexInt(v->AsInt()));
}

void hashWriter::writeHashNonZeroInt(std::string_view attr) {
  const Value* v = find(attr);
  if (v == nullptr || (v->kind() != Value::Kind::kInt && v->kind() != Value::Kind::kFloat)) return;
  // Unset and 0 hash alike, so an attribute of this kind can join a hash without changing the
  // codes of elements where it is 0.
  if (v->AsInt() == 0) return;
  buf_->append(hexInt(v->AsInt()));
}

void hashWriter::writeHashBool(std::string_view attr) {
  const Value* v = find(attr);
  if (v == nullptr || v->kind() != Value::Kind::kBool) return;
  // An explicit false adds text while an unset attribute adds none, so the two give different
  // canonical texts.
  buf_->append(v->AsBool() ? "true" : "false");
}

void hashWriter::writeHashFloat(std::string_view attr) {
  const Value* v = find(attr);
  if (v == nullptr || (v->kind() != Value::Kind::kInt && v->kind() != Value::Kind::kFloat)) return;
  // Differences beyond the sixth decimal do not reach the hash: 1.5 adds 1.500000, and 0.0000001
  // adds 0.000000.
  buf_->append(qv::Sprintf("%f", v->AsFloat()));
}

void hashWriter::writeHashDuration(std::string_view attr) {
  const Value* v = find(attr);
  if (v == nullptr || v->kind() != Value::Kind::kString || v->AsString().empty()) return;
  qv::Result<Duration> d = parseDuration(v->AsString());
  // Going through the parsed value makes equal durations hash alike however they are spelled;
  // falling back to 0 spares the hash an error path.
  buf_->append(durationString(d.ok() ? *d : 0));
}

void hashWriter::writeHashStringMap(std::string_view attr) {
  const Value* v = find(attr);
  if (v == nullptr || v->kind() != Value::Kind::kMap) return;
  // std::map keeps its keys in ascending byte order.
  for (const auto& [k, val] : v->AsMap()) {
    // Keys and values are joined with no separator: a=1 and b=2 add "a1b2". A value that is not a
    // string adds its key alone.
    buf_->append(k);
    if (val.kind() == Value::Kind::kString) buf_->append(val.AsString());
  }
}

// ---- orderings ------------------------------------------------------------

namespace {

bool lessByText(const Value::List& l, size_t i, size_t j, const char* attr) {
  bool iAbsent = l[i].IsNull();
  bool jAbsent = l[j].IsNull();
  // When both are null neither is less, so they count as equal; answering true there would break
  // the strict weak ordering that sorting needs.
  if (iAbsent || jAbsent) return iAbsent && !jAbsent;
  const Value::Map& a = hashElement(l[i]);
  const Value::Map& b = hashElement(l[j]);
  // Texts are compared, not numbers, so index "10" sorts before "2".
  return text(a, attr) < text(b, attr);
}

void sortByText(Value::List* l, const char* attr) {
  // lessByText compares by position in the list, so the list has to stay fixed during the sort.
  // Only this vector of positions is permuted, and the elements are copied out in its order
  // afterwards.
  std::vector<size_t> idx(l->size());
  for (size_t k = 0; k < idx.size(); ++k) idx[k] = k;
  // A stable sort keeps null elements, and elements with equal texts, in the order they were
  // given.
  std::stable_sort(idx.begin(), idx.end(),
                   [&](size_t i, size_t j) { return lessByText(*l, i, j, attr); });
  Value::List out;
  out.reserve(l->size());
  for (size_t k : idx) out.push_back((*l)[k]);
  *l = std::move(out);
}

}  // namespace

bool lessMBeanPropertyByIndex(const Value::List& l, size_t i, size_t j) {
  return lessByText(l, i, j, "index");
}

bool lessOIDByName(const Value::List& l, size_t i, size_t j) { return lessByText(l, i, j, "name"); }

void sortMBeanPropertiesByIndex(Value::List* l) { sortByText(l, "index"); }
void sortOIDsByName(Value::List* l) { sortByText(l, "name"); }

std::optional<std::string> repeatedKey(const Value::Map& elem, const char* list, const char* key,
                                       size_t* at) {
  auto it = elem.find(list);
  if (it == elem.end() || it->second.kind() != Value::Kind::kList) return std::nullopt;
  std::set<std::string> seen;
  const Value::List& elems = it->second.AsList();
  for (size_t i = 0; i < elems.size(); ++i) {
    const Value& e = elems[i];
    // Skipped elements still advance i, so the reported position refers to the full list and not
    // just to the elements that were compared.
    if (e.kind() != Value::Kind::kMap) continue;
    auto k = e.AsMap().find(key);
    if (k == e.AsMap().end() || k->second.kind() != Value::Kind::kString) continue;
    // insert yields false when the text is already in the set: for the texts a, b, a it fails at
    // position 2 and "a" is returned. Without a repeat, *at is left untouched.
    if (!seen.insert(k->second.AsString()).second) {
      if (at != nullptr) *at = i;
      return k->second.AsString();
    }
  }
  return std::nullopt;
}

// ---- the query's read form and the store of a block -------------------------

std::string mysqlQueryStateFunc(const Value& v) {
  if (v.kind() != Value::Kind::kString) return "";
  return trimUnicodeSpace(v.AsString());
}

qv::Status storeCheckTypeBlock(framework::ResourceData* d, const checkType& type, Value::Map elem) {
  Value block;
  // elem is moved into the element in whichever branch runs, so it must not be used after this
  // choice.
  if (type.hash != nullptr) {
    framework::Set s(type.hash);
    s.Add(Value(std::move(elem)));
    block = Value(std::move(s));
  } else {
    block = Value(Value::List{Value(std::move(elem))});
  }
  stateWriter state(d, "Unable to store check %q attribute: {{err}}");
  state.Set(type.block, block);
  return state.status();
}

// ---- URL host and port ----------------------------------------------------

std::optional<urlHostPort> parseURLHostPort(std::string_view url) {
  // Read for its parts only: the set hashes call this on whatever the service
  // holds, so a URL that would not validate must give the same host and port.
  qv::Result<qv::URL> u = qv::ParseURL(url, qv::URLStrictness::kParts);
  // A successful parse is not enough: a bare path has neither scheme nor authority, so it yields
  // nothing instead of an empty host.
  if (!u.ok() || u->scheme.empty() || !u->has_authority) return std::nullopt;
  return urlHostPort{u->host, u->port};
}

std::optional<std::string> checkURLHost(std::string_view url) {
  std::optional<urlHostPort> hp = parseURLHostPort(url);
  if (!hp) return std::nullopt;
  return hp->host;
}

void applyURLPort(quorvaneCheck* check, std::string_view url) {
  std::optional<urlHostPort> hp = parseURLHostPort(url);
  if (!hp) return;
  // Looked up with find because operator[] would create an empty "port" entry even when the URL
  // names no port.
  auto port = check->config().find("port");
  // A port the configuration already holds wins: with 8443 in the URL, an empty "port" becomes
  // 8443 but "9000" stays. The call therefore belongs after whatever writes "port".
  if (!hp->port.empty() && (port == check->config().end() || port->second.empty())) {
    check->config()["port"] = hp->port;
  }
}

// ---- field tables ---------------------------------------------------------

void writeFields(std::span<const checkField> fields, const Value::Map& elem, quorvaneCheck* check) {
  api::CheckBundleConfig& config = check->config();
  for (const checkField& f : fields) {
    switch (f.form) {
      // Both text forms are written alike; they part only in readFields, where the optional one
      // drops an empty value.
      case fieldForm::kText:
      case fieldForm::kOptionalText:
        config[f.key] = text(elem, f.attr);
        break;
      case fieldForm::kInt:
        config[f.key] = qv::Sprintf("%d", integer(elem, f.attr));
        break;
      case fieldForm::kOptionalInt:
        // For 0 the key is not touched, so the read finds nothing and leaves the attribute unset.
        if (int64_t n = integer(elem, f.attr); n != 0) config[f.key] = qv::Sprintf("%d", n);
        break;
      case fieldForm::kBool:
        config[f.key] = qv::Sprintf("%t", flag(elem, f.attr));
        break;
      case fieldForm::kFlag:
        if (flag(elem, f.attr)) config[f.key] = "true";
        break;
      case fieldForm::kTextMap:
        // The inverse of configPrefixMapToState: prefix "header_" and name "Accept" make the key
        // "header_Accept", which is read back under "Accept".
        for (const auto& [name, value] : textMap(elem, f.attr)) config[f.key + name] = value;
        break;
      case fieldForm::kTarget:
        break;  // the type's target rule sets it
    }
  }
}

void readFields(std::span<const checkField> fields, const quorvaneCheck& check, configReader* r,
                Value::Map* elem) {
  // elem must be the element r was built with: fields with a key reach it through r, but the
  // target is stored directly, and two different maps would split the result.
  for (const checkField& f : fields) {
    switch (f.form) {
      case fieldForm::kText:
        r->configStringToState(f.key, f.attr);
        break;
      case fieldForm::kOptionalText:
        r->configNonEmptyStringToState(f.key, f.attr);
        break;
      case fieldForm::kInt:
        r->configIntToState(f.key, f.attr);
        break;
      case fieldForm::kOptionalInt:
        r->configNonZeroIntToState(f.key, f.attr);
        break;
      case fieldForm::kBool:
        // Accepts more spellings than the "true" and "false" that writeFields produces, so values
        // set by other means still read back.
        r->configLenientBoolToState(f.key, f.attr);
        break;
      case fieldForm::kFlag:
        r->configStrictBoolToState(f.key, f.attr);
        break;
      case fieldForm::kTextMap:
        r->configPrefixMapToState(f.key, f.attr);
        break;
      // The target is a member of the check, not a configuration key, so there is nothing to
      // consume.
      case fieldForm::kTarget:
        (*elem)[f.attr] = Value(check.Target);
        break;
    }
  }
}

void hashField(const checkField& field, hashWriter* w) {
  switch (field.form) {
    case fieldForm::kText:
    case fieldForm::kOptionalText:
    // The target has no key in the configuration, yet it still counts towards the element's
    // identity.
    case fieldForm::kTarget:
      w->writeHashString(field.attr);
      break;
    case fieldForm::kInt:
      w->writeHashInt(field.attr);
      break;
    case fieldForm::kOptionalInt:
      w->writeHashNonZeroInt(field.attr);
      break;
    case fieldForm::kBool:
    case fieldForm::kFlag:
      w->writeHashBool(field.attr);
      break;
    case fieldForm::kTextMap:
      w->writeHashStringMap(field.attr);
      break;
  }
}

void hashFields(std::span<const checkField> fields, hashWriter* w) {
  // Each field appends straight after the previous one, so reordering the table's rows can change
  // the codes of existing elements.
  for (const checkField& f : fields) hashField(f, w);
}

}  // namespace quorvane
