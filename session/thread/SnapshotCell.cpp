#include "thread/SnapshotCell.h"

#include <new>

namespace thread {
namespace hazard {

namespace {

// Every slot ever made, newest first; slots are reused, never freed.
std::atomic<Slot*> gSlots{nullptr};

Slot* takeSlot() {
  for (Slot* slot = gSlots.load(std::memory_order_acquire); slot; slot = slot->next) {
    bool owned = false;
    if (slot->owned.compare_exchange_strong(owned, true, std::memory_order_acq_rel)) return slot;
  }
  Slot* const slot = new (std::nothrow) Slot();
  if (!slot) return nullptr;
  slot->owned.store(true, std::memory_order_relaxed);
  Slot* head = gSlots.load(std::memory_order_relaxed);
  do {
    slot->next = head;
  } while (!gSlots.compare_exchange_weak(head, slot, std::memory_order_acq_rel,
                                         std::memory_order_relaxed));
  return slot;
}

// A plain pointer for the fast path; the owner object only for the
// thread's end, after which the thread reads through its locked paths.
thread_local Slot* tSlot = nullptr;
thread_local bool tEnded = false;

// Hands the thread's slot back when the thread ends.
struct SlotOwner {
  Slot* slot = nullptr;
  ~SlotOwner() {
    tSlot = nullptr;
    tEnded = true;
    if (slot) slot->owned.store(false, std::memory_order_release);
  }
};

}  // namespace

Slot* currentSlot() {
  if (tSlot || tEnded) return tSlot;
  thread_local SlotOwner owner;
  owner.slot = takeSlot();
  tSlot = owner.slot;
  return tSlot;
}

bool isMarked(const void* version) {
  for (Slot* slot = gSlots.load(std::memory_order_acquire); slot; slot = slot->next) {
    if (slot->marked.load(std::memory_order_seq_cst) == version) return true;
  }
  return false;
}

}  // namespace hazard
}  // namespace thread
