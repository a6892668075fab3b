// The index against std::set: random inserts, deletes, searches and ordered
// walks in both directions, with the tree checked page by page after every
// batch. VDB_INDEX_STRESS_OPS sets the operations per file system (default
// 100,000, shared by the key forms).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "engine/files/index/index_file.h"
#include "engine/files/index/index_test_support.h"
#include "engine/files/index/test_file_systems.h"

namespace vdb {
namespace {

using testing::Bytes;
using testing::KeyOrder;
using testing::KeySet;

// One parameter set of the differential run. ops is not a count by itself: OpsFor scales it
// against the four entries' sum of 200,000, so each configuration gets its proportional share of
// the total.
struct Config {
  const char* name;
  bool strings;
  int key_size;         // for integer keys: 8, or 12 for a page size of its own
  int index_page_size;  // as the session would pass it
  int value_range;      // distinct segment values
  int records;          // record numbers per value
  int ops;              // share of the total
  int min_height;       // depth the run must reach
};

// The tiny-page forms fit few items per page, so far fewer keys give deep trees; that is why their
// min_height is 5 and 6 against 3 for 4096-byte pages. The ops column sums to 70000 + 70000 +
// 30000 + 30000 = 200000, the divisor OpsFor uses.
const Config kConfigs[] = {
    {"Int4096", false, 8, 4096, 3000, 3, 70000, 3},
    {"String4096", true, testing::kStringKeySize, 4096, 2500, 3, 70000, 3},
    {"IntTinyPages", false, 12, 96, 1500, 3, 30000, 5},
    {"StringTinyPages", true, testing::kStringKeySize, 256, 800, 3, 30000, 6},
};

// Lets gtest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Config& c, std::ostream* os) {
  *os << c.name;
}

// With VDB_INDEX_STRESS_OPS=400000, Int4096 gets 400000 * 70000 / 200000 = 140000 operations. The
// product, 2.8e10, would overflow int, hence the int64_t multiply before the divide.
int OpsFor(const Config& c) {
  const char* env = std::getenv("VDB_INDEX_STRESS_OPS");
  // The configurations share the total in proportion; both file systems run each.
  if (env != nullptr && std::atoi(env) > 0)
    return static_cast<int>(static_cast<int64_t>(std::atoi(env)) * c.ops / 200000);
  // Without the variable each configuration runs half its weight, e.g. 35000 for Int4096, so the
  // four sum to 100,000 per file system.
  return c.ops / 2;
}

// The prefix depends only on value, but rng is drawn for every value, extended or not, so the text
// table is the same on each run with the same seed. Worked number: "k", five digits and 45 'x'
// make 51 characters, which substr cuts to 50.
std::string RandomText(std::mt19937& rng, int value) {
  // Varying lengths and shared prefixes, so that short strings order before
  // their extensions and comparison walks deep into the bytes.
  std::string s = "k" + std::to_string(value * 7919 % 10007);
  const int extra = static_cast<int>(rng() % 4);
  if (value % 3 == 0) s += std::string(static_cast<size_t>(30 + extra * 5), 'x');
  return s.substr(0, 50);
}

// Parameterised over configuration and file system kind; each combination gets a fresh file system
// and index file in SetUp.
class IndexDifferentialTest : public ::testing::TestWithParam<std::tuple<Config, FsKind>> {
 protected:
  // Integer keys use a segment of key_size - 4 bytes (4 for Int4096, 8 for IntTinyPages); string
  // keys use the string segment type over 51 bytes.
  void SetUp() override {
    cfg_ = std::get<0>(GetParam());
    env_ = MakeTestFileSystem(std::get<1>(GetParam()));
    less_ = cfg_.strings ? testing::StringKeyLess : testing::IntKeyLess;
    TIndexCallbacks cb;
    cb.key_less = less_;
    index_ = std::make_unique<TIndexFile>(env_->fs(), cb);
    ASSERT_TRUE(index_->SetFileName("", "T.ind"));
    TVdbIndexDescription d;
    if (cfg_.strings) {
      d.segments[0] = {2, 51, kIndexTypeString};
    } else {
      d.segments[0] = {1, static_cast<uint16_t>(cfg_.key_size - 4), 16};
    }
    index_->SetDescription(d);
    ASSERT_EQ(index_->CreateIndex(cfg_.index_page_size), 0);
  }

  // value is uniform in [0, value_range) and record in [1, records], so each value recurs with up
  // to three record numbers. Integer values are shifted to centre on zero: for a range of 3000
  // they run from -1500 to 1499, so negative keys are exercised too.
  std::string Key(std::mt19937& rng) {
    const int value = static_cast<int>(rng() % static_cast<uint32_t>(cfg_.value_range));
    const int record = 1 + static_cast<int>(rng() % static_cast<uint32_t>(cfg_.records));
    if (cfg_.strings) return testing::StringKey(texts_[static_cast<size_t>(value)], record);
    return testing::IntKey(value - cfg_.value_range / 2, record, cfg_.key_size);
  }

  // Checks page structure and contents against the set, then the index's own key count against the
  // set's size.
  void Check(const KeySet& set) {
    testing::ExpectSoundTree(index_->tree(), set, less_);
    EXPECT_EQ(index_->KeyCount(), static_cast<int32_t>(set.size()));
  }

  // Walks from the first (or last) key by repeatedly asking for the neighbour of the key just
  // returned, comparing each step with the set's order. A result of 1 clears k, so a walk that
  // ends exactly at the set's end passes the final emptiness check. The HasFatalFailure checks are
  // needed because an ASSERT inside the lambda only returns from the lambda.
  void Walk(const KeySet& set, bool forward) {
    std::string k(static_cast<size_t>(cfg_.key_size), '\0');
    std::string next(k);
    uint8_t* out = reinterpret_cast<uint8_t*>(k.data());
    if (set.empty()) {
      ASSERT_EQ(forward ? index_->FirstKey(out) : index_->LastKey(out), -1);
      return;
    }
    ASSERT_EQ(forward ? index_->FirstKey(out) : index_->LastKey(out), 0);
    size_t n = 0;
    auto check = [&](const std::string& expected) {
      ASSERT_EQ(k, expected) << "walk position " << n;
      ++n;
      const int16_t r = forward
                            ? index_->NextKey(Bytes(k), reinterpret_cast<uint8_t*>(next.data()))
                            : index_->PriorKey(Bytes(k), reinterpret_cast<uint8_t*>(next.data()));
      ASSERT_GE(r, 0);
      if (r == 0) k = next;
      if (r == 1) k.clear();
    };
    if (forward) {
      for (const std::string& e : set) {
        check(e);
        if (::testing::Test::HasFatalFailure()) return;
      }
    } else {
      for (auto it = set.rbegin(); it != set.rend(); ++it) {
        check(*it);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    EXPECT_TRUE(k.empty()) << "walk went past the end";
    EXPECT_EQ(n, set.size());
  }

  Config cfg_{};
  std::unique_ptr<TestFileSystem> env_;
  TVdbKeyLess less_ = nullptr;
  std::unique_ptr<TIndexFile> index_;
  std::vector<std::string> texts_;
};

// A fixed seed makes every failure repeat. The text table is filled before any key is drawn, so
// the keys depend only on the seed and configuration.
TEST_P(IndexDifferentialTest, MatchesStdSet) {
  std::mt19937 rng(20261212u + static_cast<uint32_t>(cfg_.key_size));
  for (int v = 0; v < cfg_.value_range; ++v) texts_.push_back(RandomText(rng, v));
  KeySet set(KeyOrder{less_});
  const int total = OpsFor(cfg_);
  const int batch = 2500;
  std::string found(static_cast<size_t>(cfg_.key_size), '\0');
  uint8_t* out = reinterpret_cast<uint8_t*>(found.data());
  int32_t max_height = 0;
  size_t max_keys = 0;
  for (int done = 0, batch_no = 0; done < total; ++batch_no) {
    // Grow, churn, then shrink: splits first, merges and borrowing later.
    const double phase = static_cast<double>(done) / total;
    // Inserts take 75% of operations for the first 40%, then 50%, then 25%. With a share of 75,
    // dice 75 to 99 all delete and nothing searches. With 50, deletes are 50 to 74 and 95 to 99
    // (30%), searches 75 to 94 (20%). With 25, deletes are 25 to 49 and 95 to 99 (30%), searches
    // 50 to 94 (45%).
    const uint32_t insert_share = phase < 0.4 ? 75 : (phase < 0.7 ? 50 : 25);
    for (int i = 0; i < batch && done < total; ++i, ++done) {
      const uint32_t dice = static_cast<uint32_t>(rng() % 100);
      if (dice < insert_share) {
        const std::string k = Key(rng);
        const bool fresh = set.insert(k).second;
        // 0 for a new key and 1 for a duplicate, decided by whether the set accepted it.
        ASSERT_EQ(index_->InsertKey(Bytes(k)), fresh ? 0 : 1);
      } else if (dice < insert_share + 25 || dice >= 95) {
        // Mostly keys that are there; some that are not.
        std::string k = Key(rng);
        // Three deletes in four use a stored key: the first one not less than the drawn key, or
        // the smallest key when the drawn one is past the end.
        if (!set.empty() && rng() % 4 != 0) {
          auto it = set.lower_bound(k);
          if (it == set.end()) it = set.begin();
          k = *it;
        }
        const bool was_empty = set.empty();
        const bool present = set.erase(k) == 1;
        // An empty tree answers -1 whatever the key; otherwise 0 when the key was removed and 1
        // when it was absent.
        ASSERT_EQ(index_->DeleteKey(Bytes(k)), was_empty ? -1 : (present ? 0 : 1));
      } else {
        const std::string k = Key(rng);
        const int what = static_cast<int>(rng() % 3);
        // An empty set demands -1 before anything else. Otherwise 1 when the set has no answer, or
        // 0 with the found key equal to the set's.
        auto expect = [&](int16_t r, KeySet::const_iterator it, bool has) {
          if (set.empty()) {
            ASSERT_EQ(r, -1);
          } else if (!has) {
            ASSERT_EQ(r, 1);
          } else {
            ASSERT_EQ(r, 0);
            ASSERT_EQ(found, *it);
          }
        };
        if (what == 0) {
          auto it = set.lower_bound(k);
          // FindKey mirrors lower_bound, NextKey mirrors upper_bound, and PriorKey mirrors the
          // element before lower_bound.
          expect(index_->FindKey(Bytes(k), out), it, it != set.end());
        } else if (what == 1) {
          auto it = set.upper_bound(k);
          expect(index_->NextKey(Bytes(k), out), it, it != set.end());
        } else {
          auto it = set.lower_bound(k);
          const bool has = it != set.begin();
          if (has) --it;
          expect(index_->PriorKey(Bytes(k), out), it, has);
        }
      }
    }
    Check(set);
    max_height = std::max(max_height, index_->tree().header().height);
    max_keys = std::max(max_keys, set.size());
    // Even batches walk forwards and odd ones backwards, so both step directions run after every
    // batch.
    Walk(set, batch_no % 2 == 0);
    if (HasFatalFailure()) return;
    // Every fifth batch closes and reopens the file; every tenth close is final. After a non-final
    // close the key count is set from the set before the next Check compares it, while a final
    // close must keep it by itself.
    if (batch_no % 5 == 4) {
      // Everything must survive closing and opening again.
      ASSERT_EQ(index_->CloseIndex(batch_no % 10 == 9), 0);
      ASSERT_EQ(index_->OpenIndex(), 0);
      if (batch_no % 10 != 9) index_->SetKeyCount(static_cast<int32_t>(set.size()));
    }
  }
  // The run must have reached trees of several levels to mean anything.
  EXPECT_GE(max_height, cfg_.min_height) << max_keys << " keys at most";
  // Deleting every key gives every page but the root back.
  std::vector<std::string> rest(set.begin(), set.end());
  // Removing the remaining keys in random order drives merges and borrowing everywhere. A Check
  // every 1000 deletes localises a failure.
  std::shuffle(rest.begin(), rest.end(), rng);
  size_t n = 0;
  for (const std::string& k : rest) {
    ASSERT_EQ(index_->DeleteKey(Bytes(k)), 0);
    set.erase(k);
    if (++n % 1000 == 0) Check(set);
  }
  Check(set);
  const TVdbIndexHeader& h = index_->tree().header();
  EXPECT_EQ(h.height, 1);
  int32_t free_pages = 0;
  // Each free page's first 16-bit word holds the next free page negated, with 0 ending the list.
  // With every key gone, all pages but the root must be on the list.
  for (int32_t p = index_->tree().free_head(); p != 0; ++free_pages) {
    uint8_t w[2];
    ASSERT_EQ(index_->tree().file().Read(p * h.page_size, 2, 0, w), 0);
    p = -le::GetI16(w);
  }
  EXPECT_EQ(free_pages, h.page_count - 1);
  EXPECT_EQ(index_->KeyCount(), 0);
  ASSERT_EQ(index_->CloseIndex(true), 0);
}

// Test names join the configuration name and the file system kind, e.g. Int4096_ followed by
// FsKindName of the kind.
INSTANTIATE_TEST_SUITE_P(All, IndexDifferentialTest,
                         ::testing::Combine(::testing::ValuesIn(kConfigs),
                                            ::testing::ValuesIn(AllFsKinds())),
                         [](const ::testing::TestParamInfo<std::tuple<Config, FsKind>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  FsKindName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace vdb
