// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/IterHint.h>
#include <Glarn/Operations.h>
#include <Glarn/TableControl.h>

namespace Glarn {

/// A table object: the writer, reader, shadow or placeholder behind a map. The map calls it through
/// this interface alone, from one thread. What a kind of table does not override is refused, or
/// answers as an empty table would.
template <class K, class V>
class GlarnBase : public TableControl {
public:
  /// Returns the stored value, good until the next change. A value already stored under the key
  /// stays unless `replace` is set.
  virtual V const* write(V const& /*value*/, bool /*replace*/) { readOnly("write"); }
  virtual bool remove(K const& /*key*/, V& /*removedValue*/) { readOnly("remove"); }

  /// The key's value, or the default value. The result may be `*valueBuffer`, if one is given, and
  /// is otherwise good until the next call on this object.
  virtual V const& lookup(K const& key, bool& found, V* valueBuffer) const = 0;

  /// Iteration in table order. `next` finds the record after `key`, whether or not the key is still
  /// in the table; `key` must not refer into `value`.
  virtual bool first(V& value, IterHint& hint) const = 0;
  virtual bool next(K const& key, V& value, IterHint& hint) const = 0;

  /// Hand out a value to fill in, which `directCommit` publishes: a fresh one for the key, or the
  /// stored one (null if there is none). No other change may come before the commit.
  virtual V* directWrite(K const& /*key*/) { readOnly("write"); }
  virtual V* directUpdate(K const& /*key*/) { readOnly("write"); }
  virtual void directCommit() { readOnly("write"); }

  /// A lookup in the writer's table, past any local copy.
  virtual V const& directLookup(K const& key, bool& found, V* valueBuffer) const {
    return lookup(key, found, valueBuffer);
  }
};

} // namespace Glarn
