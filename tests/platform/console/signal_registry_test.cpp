// The registry a signal handler walks: slots given back are taken again
// before new ones, a full registry says so, a changed entry is seen whole,
// and only live entries are acted on.
#include "platform/signal_registry.h"

#include <gtest/gtest.h>

#include <set>

namespace kt::platform {
namespace {

struct Entry {
  int value = 0;
};

std::set<int> Live(SignalRegistry<Entry, 4>& registry) {
  std::set<int> values;
  registry.ForEachLive([&](Entry& entry) { values.insert(entry.value); });
  return values;
}

TEST(SignalRegistry, SlotsAreReusedAndOnlyLiveEntriesWalked) {
  SignalRegistry<Entry, 4> registry;
  int slots[4];
  for (int k = 0; k < 4; ++k) slots[k] = registry.Register([&](Entry& entry) { entry.value = k + 1; });
  EXPECT_EQ((std::set<int>{slots[0], slots[1], slots[2], slots[3]}), (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(registry.Register([](Entry&) {}), -1) << "every slot is taken";
  EXPECT_EQ(Live(registry), (std::set<int>{1, 2, 3, 4}));

  registry.Forget(slots[1]);
  registry.Forget(slots[3]);
  registry.Forget(slots[3]);  // twice: the slot is still given out once
  EXPECT_EQ(Live(registry), (std::set<int>{1, 3}));
  // The last given back is the first taken again.
  EXPECT_EQ(registry.Register([](Entry& entry) { entry.value = 5; }), slots[3]);
  EXPECT_EQ(registry.Register([](Entry& entry) { entry.value = 6; }), slots[1]);
  EXPECT_EQ(Live(registry), (std::set<int>{1, 3, 5, 6}));
  EXPECT_EQ(registry.Register([](Entry&) {}), -1);

  registry.Forget(-1);  // no slot: nothing happens
  registry.Forget(4);
  EXPECT_EQ(Live(registry).size(), 4u);
}

}  // namespace
}  // namespace kt::platform
