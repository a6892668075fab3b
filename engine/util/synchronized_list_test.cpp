/*
 * Checks that ownership decides what the list frees, counting live objects through Counted, that a
 * walk held under Lock sees no null items while other threads add, and that Precondition throws
 * EnvPreconditionFailed carrying its message.
 */
#include "engine/util/synchronized_list.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/util/precondition.h"

namespace vdb {
namespace {

// Construction raises the shared counter and destruction lowers it, so `alive` is the number of
// live objects.
struct Counted {
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  ~Counted() { --*alive_; }
  int* alive_;
};

TEST(SynchronizedListTest, OwnershipDecidesWhatIsFreed) {
  int alive = 0;
  {
    TnvSynchronizedObjectList<Counted> list;
    EXPECT_TRUE(list.owns_objects());
    list.Add(std::make_unique<Counted>(&alive));
    Counted* second = list.ItemAt(list.Add(std::make_unique<Counted>(&alive)));
    list.Add(std::make_unique<Counted>(&alive));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(second), 1);

    // The extracted item is freed by this unique_ptr at the end of the block, not by the list,
    // which brings `alive` to 0 there.
    std::unique_ptr<Counted> extracted(list.Extract(second));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(list.Extract(second), nullptr);

    EXPECT_TRUE(list.Remove(list.ItemAt(0)));
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(list.ItemAt(5), nullptr);
  }
  EXPECT_EQ(alive, 0);

  auto borrowed = std::make_unique<Counted>(&alive);
  {
    // A non-owning list refuses ownership with a throw, and neither Remove nor its destructor
    // frees the borrowed object, so one stays alive.
    TnvSynchronizedObjectList<Counted> list(false);
    list.Add(borrowed.get());
    EXPECT_THROW(list.Add(std::make_unique<Counted>(&alive)), EnvPreconditionFailed);
    EXPECT_TRUE(list.Remove(borrowed.get()));
    list.Add(borrowed.get());
  }
  EXPECT_EQ(alive, 1);
}

// Four threads add 500 items each; the walk holds Lock, and Count and ItemAt lock again on the
// same thread, which the recursive mutex allows.
TEST(SynchronizedListTest, ConcurrentAddsAndWalks) {
  TnvSynchronizedObjectList<int> list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 500; ++i) {
        list.Add(std::make_unique<int>(i));
        auto lock = list.Lock();
        for (int32_t k = 0; k < list.Count(); ++k) ASSERT_NE(list.ItemAt(k), nullptr);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(list.Count(), 2000);
}

TEST(PreconditionTest, RaisesWithTheMessage) {
  EXPECT_NO_THROW(Precondition(true, "never"));
  try {
    Precondition(false, "Invalid variable data type in TVdbSingleVariable.Create");
    FAIL();
  } catch (const EnvPreconditionFailed& e) {
    EXPECT_STREQ(e.what(), "Invalid variable data type in TVdbSingleVariable.Create");
  }
}

}  // namespace
}  // namespace vdb
