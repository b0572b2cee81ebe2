// How many blocks a configuration writes under one block attribute, as far as
// validation can tell. Provider-facing API.
//
// Terraform validates with variables unknown, so a dynamic block's for_each
// (or a count) may not be known yet, and the block may still come to nothing.
// Current Terraform then sends the whole block collection unknown. Terraform
// 0.12 sends one element in its place, of the block's content with every
// written attribute unknown and the others null (nested blocks alike), which
// no configuration can tell from a block whose every attribute is unknown.
// Both count as "maybe": the rules that a block be set, be set alone or be
// set a number of times wait for them, and decide once the blocks are known
// (at plan, where the variables are; at apply, at the latest). An element with
// a known value, or with nothing but nulls (a block written empty), is written
// for certain.
//
// Pure functions over values; safe from any thread.
#pragma once

#include <cstddef>

#include "framework/value.h"

namespace framework {

struct BlockCount {
  size_t certain = 0;  // blocks written for certain
  bool more = false;   // whether more may come (unknown ones), or any at all

  bool Absent() const { return certain == 0 && !more; }  // none, for certain
  bool Present() const { return certain > 0; }           // at least one, for certain
  bool Maybe() const { return certain == 0 && more; }    // none yet, but may come
};

// The count of a block attribute's value: null and empty are none, unknown is
// maybe, a list or set counts its elements (placeholders and unknown ones as
// maybe).
BlockCount CountBlocks(const Value& blocks);

// Whether a block element is Terraform 0.12's stand-in for a dynamic block of
// unknown count: no known value, at least one unknown, nested blocks only
// such stand-ins.
bool IsBlockPlaceholder(const Value& element);

// The elements of a block attribute's value written for certain, in order.
Value::List CertainBlocks(const Value& blocks);

}  // namespace framework
