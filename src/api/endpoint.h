// The endpoint family: the seven operations through which every kind of service
// object is reached (fetch by CID, fetch all, update, create, delete, delete by
// CID, search), written once and instantiated per record type.
//
// A kind is described by a Kind: its object words, its path prefix (and so its
// CID pattern "^(<prefix>/(.+))$") and its message texts. Kind::Family gives the
// family's texts; a kind whose messages depart from them changes the few members
// concerned. The per-kind functions (FetchCheckBundle and the like) are thin
// wrappers over the templates below.
//
// Every failure is returned as a Status: single messages for what the family finds
// itself ("invalid check bundle CID (none)"), "context: cause" for failures of the
// request or of the decoding ("fetching check bundle: API response code 404: ...").
// Checks run in order: missing CID or record, CID pattern, encoding, request; a
// malformed CID never reaches the service.
//
// The id part of a CID (what follows "<prefix>/") is percent-escaped before it
// becomes part of a request path, and "." and ".." ids are refused, so an
// identifier from outside (an import) cannot reach another path or add a query.
// CIDs the service hands out ("/check_bundle/123") are unchanged by this.
//
// A create that went out and got no answer is not sent again: it looks for its
// object at the service instead (lost_create.h). One whose reply does not
// decode fails saying that the object may exist.
//
// Thread-safety: Kinds are immutable once built; the operations keep no state
// (but the process-wide record of creates of lost_create.h) and may run at once
// from several threads on one API.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/json_record.h"
#include "api/main.h"
#include "base/format.h"
#include "base/status.h"

namespace re2 {
class RE2;
}

namespace api {

// An optional CID text; absent and empty are treated alike.
using CIDType = std::optional<std::string>;
// A free-text search.
using SearchQueryType = std::string;
// Filter name to the values searched for.
using SearchFilterType = std::map<std::string, std::vector<std::string>>;

// What sets one object kind apart. Message members holding "%s" are formats.
struct Kind {
  std::string word;    // "check bundle"
  std::string plural;  // "check bundles"
  std::string prefix;  // "/check_bundle"

  std::string no_cid;             // "invalid check bundle CID (none)"
  std::string bad_cid;            // "invalid check bundle CID (%s)"
  std::string no_record;          // "invalid check bundle config (nil)"
  std::string fetch_context;      // "fetching check bundle"
  std::string fetch_debug;        // "fetch check bundle, received JSON: %s"
  std::string parse_one;          // "parsing check bundle"
  std::string fetch_all_context;  // "fetching check bundles"
  std::string parse_list;         // "parsing check bundles"
  std::string update_debug;       // "update check bundle, sending JSON: %s"
  std::string update_context;     // "updating check bundle"
  std::string create_debug;       // "create check bundle, sending JSON: %s"
  std::string create_context;     // "creating check bundle"
  std::string delete_context;     // "deleting check bundle"
  std::string search_context;     // "searching check bundles"
  std::string search_parse;       // "parsing check bundles"; empty: the decoder's message alone

  // Wrap a failure to encode the record given to update with update_context.
  bool update_encode_with_context = false;
  // Write create_debug only after the POST succeeded (not before it).
  bool create_debug_after_post = false;

  // Members below the top level that the service fills in on create, by path
  // ("config.submission_url"; names joined by dots): a lost create's lookup
  // (lost_create.h) takes a record holding them for one the request made.
  // Members whose names begin with "_" are the service's anyway.
  std::vector<std::string> service_members;

  std::shared_ptr<const re2::RE2> pattern;  // "^(<prefix>/(.+))$"

  // The family's texts for a kind.
  static Kind Family(std::string word, std::string plural, std::string prefix);
};

namespace endpoint {

// The given CID when its text begins with the prefix, else "<prefix>/<cid>".
std::string CompleteCID(const Kind& k, std::string_view cid);

// Tests a CID against the kind's pattern as it is (no completion) and gives the
// request path: prefix, "/" and the escaped id. Fails with k.bad_cid.
Result<std::string> PathOfCID(const Kind& k, std::string_view cid);

// Absent or empty CID: k.no_cid; else completes it and gives PathOfCID.
Result<std::string> PathOfGivenCID(const Kind& k, const CIDType& cid);

// Escapes an id for one path segment: everything but A-Z a-z 0-9 - . _ ~ as %XX.
std::string EscapePathSegment(std::string_view id);

// Search parameters: "search" from the query (when given and not empty), then one
// parameter per filter name with its values in list order.
using QueryParams = std::map<std::string, std::vector<std::string>>;
QueryParams SearchParams(const SearchQueryType* query, const SearchFilterType* filter);
// URL query form: names in byte order, values in order, name=value joined by "&",
// form escaping (a blank as "+"). Empty when there is nothing.
std::string EncodeQuery(const QueryParams& params);

// apiRequest; a failure wrapped with context (none when context is empty).
Result<std::string> Request(API& a, std::string_view method, std::string_view path,
                            std::string_view body, std::string_view context);

// Writes Sprintf(format, text) through a.Log when a.Debug is on, text masked
// (qv::MaskSecrets): these lines carry whole request and reply bodies.
void DebugLine(API& a, std::string_view format, std::string_view text);

// Decodes a reply; a failure wrapped with context (none when context is empty).
template <typename T>
Result<T> DecodeReply(std::string_view body, std::string_view context) {
  Result<T> r = json::Decode<T>(body);
  if (!r.ok() && !context.empty()) return r.status().Wrap(context);
  return r;
}

// GET path, debug line, decode: the second half of fetch by CID.
template <typename T>
Result<T> FetchPath(API& a, const Kind& k, std::string_view path) {
  QV_ASSIGN_OR_RETURN(std::string body, Request(a, "GET", path, "", k.fetch_context));
  DebugLine(a, k.fetch_debug, body);
  return DecodeReply<T>(body, k.parse_one);
}

template <typename T>
Result<T> Fetch(API& a, const Kind& k, const CIDType& cid) {
  QV_ASSIGN_OR_RETURN(std::string path, PathOfGivenCID(k, cid));
  return FetchPath<T>(a, k, path);
}

template <typename T>
Result<std::vector<T>> FetchAll(API& a, const Kind& k) {
  QV_ASSIGN_OR_RETURN(std::string body, Request(a, "GET", k.prefix, "", k.fetch_all_context));
  return DecodeReply<std::vector<T>>(body, k.parse_list);
}

// Encode, debug line, PUT to path, decode: update once the CID is checked.
template <typename T>
Result<T> UpdatePath(API& a, const Kind& k, std::string_view path, const T& cfg) {
  Result<std::string> body = json::Encode(cfg);
  if (!body.ok()) {
    return k.update_encode_with_context ? body.status().Wrap(k.update_context) : body.status();
  }
  DebugLine(a, k.update_debug, *body);
  QV_ASSIGN_OR_RETURN(std::string reply, Request(a, "PUT", path, *body, k.update_context));
  return DecodeReply<T>(reply, k.parse_one);
}

// Update through the record's own CID, which is not completed.
template <typename T>
Result<T> Update(API& a, const Kind& k, const T* cfg) {
  if (cfg == nullptr) return Status::Error(k.no_record);
  QV_ASSIGN_OR_RETURN(std::string path, PathOfCID(k, cfg->CID));
  return UpdatePath(a, k, path, *cfg);
}

// POST body to the kind's prefix. When it went out and no answer came, finds
// out whether the service holds the object (lost_create.h): the record found
// stands for the reply then. Failures are wrapped with k.create_context.
Result<std::string> CreateRequest(API& a, const Kind& k, std::string_view body);

// The error of a create whose reply came but did not decode (why): the service
// took the POST, so its object may exist; the error names it, and its CID
// when the reply holds one, and has the outcome-unknown mark with that CID.
Status UndecodableCreateReply(const Kind& k, std::string_view body, std::string_view reply,
                              const Status& why);

template <typename T>
Result<T> Create(API& a, const Kind& k, const T* cfg) {
  if (cfg == nullptr) return Status::Error(k.no_record);
  QV_ASSIGN_OR_RETURN(std::string body, json::Encode(*cfg));
  if (!k.create_debug_after_post) DebugLine(a, k.create_debug, body);
  QV_ASSIGN_OR_RETURN(std::string reply, CreateRequest(a, k, body));
  if (k.create_debug_after_post) DebugLine(a, k.create_debug, body);
  Result<T> made = DecodeReply<T>(reply, k.parse_one);
  if (!made.ok()) return UndecodableCreateReply(k, body, reply, made.status());
  return made;
}

Result<bool> DeleteByCID(API& a, const Kind& k, const CIDType& cid);

template <typename T>
Result<bool> Delete(API& a, const Kind& k, const T* cfg) {
  if (cfg == nullptr) return Status::Error(k.no_record);
  return DeleteByCID(a, k, cfg->CID);
}

// GET "<prefix>?<query>" for the given parameters, or fetch all when they encode
// to nothing.
template <typename T>
Result<std::vector<T>> SearchParamsQuery(API& a, const Kind& k, const QueryParams& params) {
  std::string query = EncodeQuery(params);
  if (query.empty()) return FetchAll<T>(a, k);
  QV_ASSIGN_OR_RETURN(std::string body,
                      Request(a, "GET", k.prefix + "?" + query, "", k.search_context));
  return DecodeReply<std::vector<T>>(body, k.search_parse);
}

template <typename T>
Result<std::vector<T>> Search(API& a, const Kind& k, const SearchQueryType* query,
                              const SearchFilterType* filter) {
  return SearchParamsQuery<T>(a, k, SearchParams(query, filter));
}

}  // namespace endpoint
}  // namespace api
