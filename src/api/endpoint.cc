/*
 * Turns a caller's CID, search terms or body into an API request and gives failures the wording of
 * the Kind passed in. A CID is completed with the prefix, matched against the kind's pattern and
 * escaped, in that order, before it becomes a path. Search input goes through SearchParams to
 * EncodeQuery, whose output the templates append after "?". The functions share no state of their
 * own; what they need comes from the Kind and the API.
 */
#include "api/endpoint.h"

#include <re2/re2.h>

#include "base/mask.h"

namespace api {

Kind Kind::Family(std::string word, std::string plural, std::string prefix) {
  Kind k;
  k.no_cid = "invalid " + word + " CID (none)";
  k.bad_cid = "invalid " + word + " CID (%s)";
  k.no_record = "invalid " + word + " config (nil)";
  k.fetch_context = "fetching " + word;
  k.fetch_debug = "fetch " + word + ", received JSON: %s";
  k.parse_one = "parsing " + word;
  k.fetch_all_context = "fetching " + plural;
  k.parse_list = "parsing " + plural;
  k.update_debug = "update " + word + ", sending JSON: %s";
  k.update_context = "updating " + word;
  k.create_debug = "create " + word + ", sending JSON: %s";
  k.create_context = "creating " + word;
  k.delete_context = "deleting " + word;
  k.search_context = "searching " + plural;
  k.search_parse = "parsing " + plural;
  // QuoteMeta makes the prefix match literally, whatever characters it holds.
  k.pattern = std::make_shared<const re2::RE2>("^(" + RE2::QuoteMeta(prefix) + "/(.+))$");
  // The moves come last because the texts and the pattern above still read these strings.
  k.word = std::move(word);
  k.plural = std::move(plural);
  k.prefix = std::move(prefix);
  return k;
}

namespace endpoint {

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Takes an unsigned char so that bytes from 0x80 up give valid table indexes: 0x2F becomes "%2F",
// 0xC3 becomes "%C3".
void AppendEscaped(std::string* out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 0xF]);
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      AppendEscaped(&out, c);
    }
  }
  return out;
}

}  // namespace

std::string CompleteCID(const Kind& k, std::string_view cid) {
  // The test is on the bare prefix, without a slash: for "/graph", "12" becomes "/graph/12", while
  // "/graphs/1" is kept as it is and then fails the pattern in PathOfCID.
  if (cid.starts_with(k.prefix)) return std::string(cid);
  return qv::Sprintf("%s/%s", k.prefix, cid);
}

std::string EscapePathSegment(std::string_view id) {
  std::string out;
  for (unsigned char c : id) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscaped(&out, c);
    }
  }
  return out;
}

Result<std::string> PathOfCID(const Kind& k, std::string_view cid) {
  if (!RE2::PartialMatch(re2::StringPiece(cid.data(), cid.size()), *k.pattern)) {
    return qv::Errorf(k.bad_cid, cid);
  }
  // The pattern guarantees "<prefix>/" and at least one character after it.
  std::string_view id = cid.substr(k.prefix.size() + 1);
  // A dot segment would climb out of the kind's path once the URL is normalised.
  if (id == "." || id == "..") return qv::Errorf(k.bad_cid, cid);
  // A slash inside the id is escaped too, so "/graph/1/2" gives "/graph/1%2F2", still one segment
  // below the prefix.
  return k.prefix + "/" + EscapePathSegment(id);
}

Result<std::string> PathOfGivenCID(const Kind& k, const CIDType& cid) {
  // Tested before completion; an empty CID would otherwise become "<prefix>/" and be reported with
  // bad_cid.
  if (!cid.has_value() || cid->empty()) return Status::Error(k.no_cid);
  return PathOfCID(k, CompleteCID(k, *cid));
}

QueryParams SearchParams(const SearchQueryType* query, const SearchFilterType* filter) {
  QueryParams params;
  if (query != nullptr && !query->empty()) params["search"].push_back(*query);
  if (filter != nullptr) {
    for (const auto& [name, values] : *filter) {
      if (values.empty()) continue;
      // A filter itself named "search" adds its values after the query text instead of replacing
      // it.
      auto& slot = params[name];
      slot.insert(slot.end(), values.begin(), values.end());
    }
  }
  return params;
}

std::string EncodeQuery(const QueryParams& params) {
  std::string out;
  for (const auto& [name, values] : params) {
    std::string key = QueryEscape(name);
    for (const std::string& v : values) {
      // A name with several values is repeated: "f" with "a b" and "c" gives "f=a+b&f=c".
      if (!out.empty()) out.push_back('&');
      out += key;
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

Result<std::string> Request(API& a, std::string_view method, std::string_view path,
                            std::string_view body, std::string_view context) {
  Result<std::string> r = a.apiRequest(method, path, body);
  if (!r.ok() && !context.empty()) return r.status().Wrap(context);
  return r;
}

void DebugLine(API& a, std::string_view format, std::string_view text) {
  // An empty format silences the line for that kind, and masking is skipped when nothing will be
  // written.
  if (!a.Debug.load() || a.Log == nullptr || format.empty()) return;
  a.Log->Printf(qv::Sprintf(format, qv::MaskSecrets(text)));
}

Result<bool> DeleteByCID(API& a, const Kind& k, const CIDType& cid) {
  QV_ASSIGN_OR_RETURN(std::string path, PathOfGivenCID(k, cid));
  QV_ASSIGN_OR_RETURN(std::string reply, Request(a, "DELETE", path, "", k.delete_context));
  (void)reply;
  return true;
}

}  // namespace endpoint
}  // namespace api
