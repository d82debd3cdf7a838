// What a signal handler must undo when a signal ends the run (files being
// written, journals of open images), kept where the handler can reach it
// without allocating or locking. Entries are taken and given back by the
// program's one thread in constant time, from a free list; the handler
// only walks the slots ever taken and acts on the live ones.
#pragma once

#include <array>
#include <atomic>

namespace kt::platform {

template <typename Entry, int kSlots>
class SignalRegistry {
 public:
  // A slot whose entry fill(entry) has set before a handler can see it;
  // -1 when every slot is taken.
  template <typename Fill>
  int Register(Fill fill) {
    int slot = freeHead_;
    if (slot >= 0) {
      freeHead_ = nextFree_[slot];
    } else {
      slot = taken_.load(std::memory_order_relaxed);
      if (slot == kSlots) return -1;
    }
    fill(entries_[slot]);
    live_[slot].store(true, std::memory_order_release);
    if (slot == taken_.load(std::memory_order_relaxed)) taken_.store(slot + 1, std::memory_order_release);
    return slot;
  }

  // The slot's entry is no longer acted on, and the slot is free again;
  // a slot not live is left as it is.
  void Forget(int slot) {
    if (slot < 0 || slot >= kSlots || !live_[slot].load(std::memory_order_relaxed)) return;
    live_[slot].store(false, std::memory_order_release);
    nextFree_[slot] = freeHead_;
    freeHead_ = slot;
  }

  // For fields the entry keeps atomic itself.
  Entry& operator[](int slot) { return entries_[slot]; }

  // Safe in a signal handler: act(entry) for every live entry.
  template <typename Act>
  void ForEachLive(Act act) {
    int taken = taken_.load(std::memory_order_acquire);
    for (int slot = 0; slot < taken; ++slot)
      if (live_[slot].load(std::memory_order_acquire)) act(entries_[slot]);
  }

 private:
  std::array<Entry, kSlots> entries_{};
  std::array<std::atomic<bool>, kSlots> live_{};
  std::array<int, kSlots> nextFree_{};
  int freeHead_ = -1;
  std::atomic<int> taken_{0};  // slots [0, taken_) have ever been used
};

}  // namespace kt::platform
