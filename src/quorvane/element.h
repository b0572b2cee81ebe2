// The one reader of configuration values: the attributes of a block element
// (one map from attribute name to value, as the accessor hands a block's
// elements over) and the top-level attributes of the resource-data accessor.
//
// One rule for every getter: it gives the attribute's value when the attribute
// holds a value of the asked kind, and the kind's zero value otherwise (name
// missing, null, unknown or of another kind): "" for a text, 0, false, an empty
// list or map. "" is a text like any other: text() gives it, texts() keeps it;
// only optionalText() gives nothing for it, as the accessor's presence flag
// counts "" absent. Nothing is trimmed: surrounding white space is the state
// functions' business (suppressWhitespace).
//
// Pure functions over values the caller owns, safe from any thread; no getter
// fails, logs or crashes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/resource_data.h"
#include "framework/value.h"

namespace quorvane {

// Of one block element.
std::string text(const framework::Value::Map& e, std::string_view name);
std::optional<std::string> optionalText(const framework::Value::Map& e, std::string_view name);
// An int, or a float truncated toward zero.
int64_t integer(const framework::Value::Map& e, std::string_view name);
bool flag(const framework::Value::Map& e, std::string_view name);
// A list or set of texts: its texts in listing order; members of another kind
// are skipped.
std::vector<std::string> texts(const framework::Value::Map& e, std::string_view name);
// A map of texts: its entries whose values are texts.
std::map<std::string, std::string> textMap(const framework::Value::Map& e, std::string_view name);
// A nested list or set of blocks: its elements in listing order.
std::vector<framework::Value::Map> blocks(const framework::Value::Map& e, std::string_view name);

// Of a top-level attribute, by the same rule (the accessor gives unset
// attributes their zero value already).
std::string text(const framework::ResourceData* d, std::string_view name);
std::optional<std::string> optionalText(const framework::ResourceData* d, std::string_view name);
int64_t integer(const framework::ResourceData* d, std::string_view name);
bool flag(const framework::ResourceData* d, std::string_view name);
std::vector<std::string> texts(const framework::ResourceData* d, std::string_view name);
std::map<std::string, std::string> textMap(const framework::ResourceData* d, std::string_view name);
std::vector<framework::Value::Map> blocks(const framework::ResourceData* d, std::string_view name);

// Of a value itself: a list or set of texts, and a list or set of blocks.
std::vector<std::string> texts(const framework::Value& v);
std::vector<framework::Value::Map> blocks(const framework::Value& v);

}  // namespace quorvane
