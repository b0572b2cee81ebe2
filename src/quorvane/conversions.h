// Conversions between the framework's untyped values and the texts the
// service records hold: lists and sets of texts, optional texts, and surrounding
// white space.
//
// Pure functions without state of their own, safe from any thread; every
// input converts (values of another kind are dropped), none fails.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema.h"
#include "framework/set.h"
#include "framework/value.h"
#include "quorvane/descriptions.h"

namespace quorvane {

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
// The text without leading and trailing (Unicode) white space, as the
// service keeps such texts.
std::string suppressWhitespace(const framework::Value& v);

// An equivalence of written forms (framework::Schema::Equivalent) from the form
// the service gives a value back in: two values are one when they read back
// alike. An unset value reads back as the empty text would.
framework::EquivalentFunc sameAsRead(std::function<std::string(const framework::Value&)> read);
// Equivalence: the same text but for leading and trailing white space.
bool sameTrimmed(const framework::Value& a, const framework::Value& b);

}  // namespace quorvane
