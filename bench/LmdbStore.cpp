// SPDX-License-Identifier: Apache-2.0
#include "LmdbStore.h"

#include "SourceState.h"
#include <Orvo/Debug.h>

#include <algorithm>
#include <cstring>

namespace Bench {
namespace {

/// The map only reserves addresses, and a page takes memory once it is written, so it is made large
/// enough for the pages that a writer copies in a transaction besides the tree itself.
std::size_t mapSizeFor(std::size_t records) {
  constexpr std::size_t least = std::size_t{1} << 30;
  constexpr std::size_t bytesARecord = 512;
  // The floor of 1 GiB serves up to 2,097,152 records; twice as many get 2 GiB.
  return std::max(least, records * bytesARecord);
}

// The result points into `object` and copies nothing, so the object must outlive the LMDB call
// that takes it.
MDB_val bytesOf(auto const& object) {
  return {sizeof object, const_cast<void*>(static_cast<void const*>(&object))};
}

template <class T>
T objectOf(MDB_val const& bytes) {
  T object;
  // LMDB does not promise an alignment fit for `T`, so the bytes are copied rather than read in
  // place, and the result may outlive the transaction.
  std::memcpy(&object, bytes.mv_data, sizeof object);
  return object;
}

Source join(MDB_val const& key, MDB_val const& value) {
  return objectOf<SourceState>(value).record(objectOf<SourceKey>(key));
}

void must(int result) {
  if (result != MDB_SUCCESS)
    Orvo::raise<Orvo::Exception>("LMDB: {}", mdb_strerror(result));
}

bool found(int result) {
  // A missing key is an answer, not a failure; other errors still raise.
  if (result != MDB_NOTFOUND)
    must(result);
  return result == MDB_SUCCESS;
}

} // namespace

LmdbStore::LmdbStore(std::filesystem::path const& directory, std::size_t records) {
  MDB_env* environment = nullptr;
  must(mdb_env_create(&environment));
  environment_.reset(environment);
  must(mdb_env_set_mapsize(environment, mapSizeFor(records)));
  must(mdb_env_open(environment, directory.c_str(), MDB_NOSYNC | MDB_WRITEMAP | MDB_NOTLS, 0600));

  Transaction transaction = begin();
  must(mdb_dbi_open(transaction.get(), nullptr, 0, &database_));
  // The handle lets go first, because a commit frees the transaction even when it fails, and the
  // deleter would then abort it again.
  must(mdb_txn_commit(transaction.release()));

  reader_ = begin(MDB_RDONLY);
  // Gives up the snapshot but keeps the transaction for `Reading`, since `mdb_txn_renew` takes
  // only one that has been reset.
  mdb_txn_reset(reader_.get());
}

void LmdbStore::write(Source const& record) {
  SourceState const state(record);
  MDB_val key = bytesOf(record.key());
  MDB_val value = bytesOf(state);
  Transaction transaction = begin();
  must(mdb_put(transaction.get(), database_, &key, &value, 0));
  must(mdb_txn_commit(transaction.release()));
}

bool LmdbStore::remove(SourceKey const& sourceKey) {
  MDB_val key = bytesOf(sourceKey);
  Transaction transaction = begin();
  bool const removed = found(mdb_del(transaction.get(), database_, &key, nullptr));
  must(mdb_txn_commit(transaction.release()));
  return removed;
}

Source LmdbStore::find(SourceKey const& sourceKey) const {
  Reading const reading(*this);
  MDB_val key = bytesOf(sourceKey);
  MDB_val value;
  return found(mdb_get(reading.transaction, database_, &key, &value)) ? join(key, value) : Source();
}

LmdbStore::Reading::Reading(LmdbStore const& store) : transaction(store.reader_.get()) {
  // All reads share this one transaction, so they cannot nest: a `find` from within a `scan` visit
  // would renew it while in use, and raise.
  must(mdb_txn_renew(transaction));
}

LmdbStore::Transaction LmdbStore::begin(unsigned flags) const {
  MDB_txn* transaction = nullptr;
  must(mdb_txn_begin(environment_.get(), nullptr, flags, &transaction));
  return {transaction, mdb_txn_abort};
}

LmdbStore::Cursor LmdbStore::openCursor() const {
  MDB_cursor* cursor = nullptr;
  // Needs a live `Reading`, which must also outlast the cursor.
  must(mdb_cursor_open(reader_.get(), database_, &cursor));
  return {cursor, mdb_cursor_close};
}

bool LmdbStore::next(Cursor const& cursor, Source& record) {
  MDB_val key;
  MDB_val value;
  // On a fresh cursor `MDB_NEXT` gives the first record; past the last one it finds nothing, and
  // `record` keeps its old value.
  if (!found(mdb_cursor_get(cursor.get(), &key, &value, MDB_NEXT)))
    return false;
  record = join(key, value);
  return true;
}

} // namespace Bench
