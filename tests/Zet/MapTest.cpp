// SPDX-License-Identifier: Apache-2.0
#include <Zet/HashMap.h>
#include <Zet/RbTreeMap.h>
#include <support/Seed.h>

#include <gmock/gmock.h>

#include <map>
#include <set>

namespace {

/// Every four keys share a hash, so that chains and the tie-break are always at work.
struct Key {
  // Keys 8 to 11, for example, all return hashOf(2), so only the comparison of numbers can tell
  // them apart.
  std::uint32_t hash() const { return Zet::hashOf(number / 4); }
  auto operator<=>(Key const&) const = default;

  unsigned number;
};

template <class Map>
std::vector<Key> keysOf(Map const& map) {
  std::vector<Key> keys;
  for (auto const& [key, value] : map) {
    keys.push_back(key);
  }
  return keys;
}

template <class Map>
class KeyedMap : public testing::Test {
protected:
  // With 2000 possible keys, the tests keep meeting both present and absent ones.
  Key anyKey() { return {static_cast<unsigned>(random() % 2000)}; }

  std::mt19937 random{Testing::seed()};
  Map map;
};

using Maps = testing::Types<Zet::HashMap<Key, int>, Zet::RbTreeMap<Key, int>>;
TYPED_TEST_SUITE(KeyedMap, Maps);

TYPED_TEST(KeyedMap, AgreesWithAStandardMapWhileItGrowsAndShrinks) {
  auto& map = this->map;
  std::map<Key, int> model;
  // The share of keys present drifts towards the share of adds, so the map fills to about 1800
  // entries, drains, refills to about 1200 and drains again.
  for (unsigned const addsIn100 : {90, 2, 60, 0}) {
    // Steps start at 1, so a stored value is never 0 and cannot be mistaken for an absent key.
    for (int step = 1; step < 8000; ++step) {
      Key const key = this->anyKey();
      auto const before = model.contains(key) ? std::optional(model[key]) : std::nullopt;
      // Reading an absent key gives 0 and must not insert it, or the sizes compared below would
      // differ.
      ASSERT_EQ(map[key], before.value_or(0));
      std::uint32_t const version = map.version();
      if (this->random() % 100 < addsIn100) {
        ASSERT_EQ(map.assign(key, step), before);
        model[key] = step;
        ASSERT_NE(map.version(), version);
      } else {
        ASSERT_EQ(map.erase(key), before);
        // Erasing an absent key must leave the version alone.
        ASSERT_EQ(map.version() != version, model.erase(key) == 1);
      }
      ASSERT_EQ(map.size(), model.size());
      ASSERT_EQ(static_cast<bool>(map.begin()), !model.empty());
    }
    EXPECT_EQ((std::map<Key, int>(map.begin(), map.end())), model);
  }
}

TYPED_TEST(KeyedMap, AWalkMeetsEachLastingEntryOnceWhateverHappensToTheRest) {
  auto& map = this->map;
  std::multiset<Key> lasting;
  for (unsigned number = 0; number < 2000; number += 100) {
    map.assign({number}, 1);
    lasting.insert({number});
  }
  // A multiset, so that an entry met twice shows up as well as one missed.
  std::multiset<Key> met;
  bool grow = true;
  for (auto const& [key, isLasting] : map) {
    if (isLasting) {
      met.insert(key);
      // Flipped before the first churn, so the churns alternate between erasing and adding,
      // starting with erasing.
      grow = !grow;
    } else {
      // Erases the very entry the walk stands on, which must still find its way onwards.
      map.erase(key);
    }
    for (int i = 0; isLasting && i < 8000; ++i) {
      if (Key const other = this->anyKey(); !lasting.contains(other)) {
        grow ? map.assign(other, 0) : map.erase(other);
      }
    }
  }
  EXPECT_EQ(met, lasting);
}

TYPED_TEST(KeyedMap, AWalkResumesFromAKeyThatIsGone) {
  auto& map = this->map;
  for (unsigned number = 0; number < 50; ++number) {
    map.assign({number}, 0);
  }
  std::vector<Key> const order = keysOf(map);
  // Stops before the last key, which has no successor to resume at.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_EQ(map.lowerBound(order[i]).key(), order[i]);
    map.erase(order[i]);
    EXPECT_FALSE(map.iterator(order[i]));
    // The successor is the next key in the map's own walk order, which need not be numeric.
    EXPECT_EQ(map.lowerBound(order[i]).key(), order[i + 1]);
  }
  map.clear();
  EXPECT_FALSE(map.lowerBound(order[0]));
  EXPECT_TRUE(map.empty());
}

} // namespace
