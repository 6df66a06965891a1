/*
 * Weighs live intervals for spilling and packs the spilled ones into few slots. Slots are numbered
 * from 1, and 0 means that a record has none. Compaction gathers the records with a slot, sorts
 * them by start and sweeps once, reusing the slot of an interval that has ended. The old numbers
 * only tell which records are spilled; the sweep overwrites them.
 */
#include "native/spill.h"

#include "native/intervals.h"

namespace native {

using check::FnCtx;
using check::LiveInterval;

namespace {

uint64_t sort_key(const LiveInterval& r, uint32_t mask) {
  return (uint64_t{r.spill_slot & mask} << 32) | r.start;
}

}  // namespace

uint32_t interval_weight(const LiveInterval* r) {
  uint64_t span = uint64_t{r->end} - uint64_t{r->start} + 1;
  // Weight 10 over positions 4 to 7 gives 10 * 64 / 4 = 160; the same weight over a longer span
  // scores lower.
  uint64_t w = uint64_t{r->weight} * 64 / (span == 0 ? 1 : span);
  return w < 0xFFFFFFF0u ? static_cast<uint32_t>(w) : 0xFFFFFFF0u;
}

uint32_t spill_weight(const FnCtx* c, uint32_t i) {
  // The index test guards the read of ops[i], and an Addrv value keeps its interval weight.
  if (i < c->interval_ops && is_rematerializable_op(c->ir, i) &&
      static_cast<check::IrOpcode>(c->ir->ops[i].opcode) != check::IrOpcode::Addrv)
    return 0;
  return interval_weight(interval_at(c, i));
}

uint32_t new_spill_slot(const FnCtx* c, uint32_t i, uint32_t* counter) {
  if (i < c->interval_ops && is_rematerializable_op(c->ir, i)) return 0;
  if (interval_at(c, i)->reg_class == check::kRegVector) return 0;
  return ++*counter;
}

void assign_spill_slots(FnCtx* c, uint64_t count) {
  c->spill_count = count;
  if (count < 2) return;
  c->work_list.length = 0;
  uint64_t records = c->intervals.length;
  LiveInterval* iv = mem::at<LiveInterval>(c->intervals, 0);
  for (uint32_t k = 0; k < records; k++) {
    // Running out of memory here or at the reservation leaves the slots and spill_count as they
    // were before compaction.
    if (iv[k].spill_slot != 0 && !mem::push<uint32_t>(&c->work_list, k)) {
      c->st->out_of_memory = 1;
      return;
    }
  }
  uint64_t spilled = c->work_list.length;
  // The active list (by end) and the free list (a stack) follow the sorted
  // indexes in work_list.
  if (!mem::buffer_reserve<uint32_t>(&c->work_list, 2 * spilled)) {
    c->st->out_of_memory = 1;
    return;
  }
  sort_intervals(c, 0, spilled, 0);
  uint32_t* order = mem::at<uint32_t>(c->work_list, 0);
  uint32_t* active = order + spilled;
  uint32_t* free_list = active + spilled;
  uint64_t active_len = 0, free_len = 0;
  uint32_t handed = 0;
  for (uint64_t k = 0; k < spilled; k++) {
    LiveInterval& r = iv[order[k]];
    if (interval_in_loop(c, &r)) {
      // A value inside a loop keeps a slot of its own: a shared slot would
      // be overwritten on the next iteration's way around.
      r.spill_slot = ++handed;
      continue;
    }
    uint64_t expired = 0;
    // The test is strict: an interval ending exactly where r starts still overlaps it and keeps
    // its slot.
    while (expired < active_len && iv[active[expired]].end < r.start) {
      free_list[free_len++] = active[expired];
      expired++;
    }
    for (uint64_t j = expired; j < active_len; j++) active[j - expired] = active[j];
    active_len -= expired;
    // The free list holds interval indexes whose slots are already renumbered. Outside loops,
    // [1,4], [2,6], [5,9] get slots 1, 2 and 1 again, so two are handed out.
    r.spill_slot = free_len > 0 ? iv[free_list[--free_len]].spill_slot : ++handed;
    uint64_t at = active_len;
    while (at > 0 && iv[active[at - 1]].end > r.end) {
      active[at] = active[at - 1];
      at--;
    }
    active[at] = order[k];
    active_len++;
  }
  c->spill_count = handed;
}

// A mask of 0 drops the slot from the key and orders by start alone, as the sweep needs.
void sort_intervals(FnCtx* c, uint64_t first, uint64_t count, uint32_t mask) {
  uint32_t* a = mem::at<uint32_t>(c->work_list, first);
  const LiveInterval* iv = mem::at<LiveInterval>(c->intervals, 0);
  for (uint64_t gap = count / 2; gap > 0; gap /= 2) {
    for (uint64_t i = gap; i < count; i++) {
      uint32_t v = a[i];
      uint64_t key = sort_key(iv[v], mask);
      uint64_t j = i;
      while (j >= gap && sort_key(iv[a[j - gap]], mask) > key) {
        a[j] = a[j - gap];
        j -= gap;
      }
      a[j] = v;
    }
  }
}

bool interval_in_loop(const FnCtx* c, const LiveInterval* r) {
  uint64_t pairs = c->loop_pairs.length / 2;
  const uint32_t* loop = mem::at<uint32_t>(c->loop_pairs, 0);
  for (uint64_t k = 0; k < pairs; k++) {
    // Both ends must lie inside, bounds included; an interval that crosses a loop's edge does not
    // count for that loop.
    if (loop[2 * k] <= r->start && r->end <= loop[2 * k + 1]) return true;
  }
  return false;
}

}  // namespace native
