// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Workload.h"

#include <lmdb.h>

#include <filesystem>
#include <memory>

namespace Bench {

/// Sources in LMDB, set up for speed: no sync, a writable map, a value without a second copy of
/// its key, and a read transaction that is renewed rather than made anew. Each operation is one
/// transaction, since other processes are to see each change at once.
class LmdbStore {
public:
  /// With room for so many records.
  LmdbStore(std::filesystem::path const& directory, std::size_t records);

  void write(Source const& record);
  bool remove(SourceKey const& key);
  Source find(SourceKey const& key) const;

  void scan(auto const& visit) const {
    Reading const reading(*this);
    Cursor const cursor = openCursor();
    for (Source record; next(cursor, record);)
      visit(record);
  }

private:
  template <class T>
  using Handle = std::unique_ptr<T, void (*)(T*)>;
  using Transaction = Handle<MDB_txn>;
  using Cursor = Handle<MDB_cursor>;

  /// Holds a snapshot in the read transaction.
  struct Reading {
    explicit Reading(LmdbStore const& store);
    ~Reading() { mdb_txn_reset(transaction); }
    MDB_txn* transaction;
  };

  Transaction begin(unsigned flags = 0) const;
  Cursor openCursor() const;
  static bool next(Cursor const& cursor, Source& record);

  Handle<MDB_env> environment_{nullptr, mdb_env_close};
  MDB_dbi database_ = 0;
  Transaction reader_{nullptr, mdb_txn_abort};
};

} // namespace Bench
