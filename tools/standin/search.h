// Selection of stored records by the query of a list request.
//
// The stand-in's search is deliberately simple:
// - "search=TEXT": the record matches when any text value in it, at any depth, contains TEXT,
//   compared without regard to ASCII case.
// - any other parameter NAME=VALUE is a filter on the record's top-level member NAME (a leading
//   "f_" is dropped from NAME when the record has no member of the full name): a text member
//   matches when equal to VALUE, a number or bool when its JSON text equals VALUE, a list when
//   one of its entries matches. Several values of one name are alternatives; different names
//   must all match.
// - "extra" is not a filter; it selects members added to a metric cluster reply.
// Pure functions; safe from any thread.
#ifndef QV_TOOLS_STANDIN_SEARCH_H_
#define QV_TOOLS_STANDIN_SEARCH_H_

#include <string>
#include <utility>
#include <vector>

#include "json.h"

namespace standin {

// Query parameters in the order they came, already URL-decoded.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

bool RecordMatches(const Json& record, const QueryParams& params);

}  // namespace standin

#endif  // QV_TOOLS_STANDIN_SEARCH_H_
