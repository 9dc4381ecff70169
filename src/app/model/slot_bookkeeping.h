#pragma once
// The retry bookkeeping a network family keeps per engine slot: marks (a set of slots) and
// counts (one count per slot). Each family's service keeps its own, privately; what it means
// shows in the rows, the senders and the notices.
//
// Main thread only, like the model.

#include <map>
#include <set>

namespace ondrel {

class SlotMarks {
  public:
    bool contains(int slot) const { return slots_.contains(slot); }
    void insert(int slot) { slots_.insert(slot); }
    void erase(int slot) { slots_.erase(slot); }
    void clear() { slots_.clear(); }
    // Drops the marks at `slot` and above: their rows are not the rows they were made for.
    void keepBelow(int slot) {
        std::erase_if(slots_, [slot](int s) { return s >= slot; });
    }
    // The row at `removed` left: its mark goes, the marks behind it move down with their rows.
    void closeGap(int removed) {
        std::set<int> moved;
        for (int s : slots_) {
            if (s != removed) moved.insert(s > removed ? s - 1 : s);
        }
        slots_ = std::move(moved);
    }

  private:
    std::set<int> slots_;
};

class SlotCounts {
  public:
    int operator[](int slot) const {
        auto found = counts_.find(slot);
        return found == counts_.end() ? 0 : found->second;
    }
    // Adds one to the slot's count; gives the new count.
    int bump(int slot) { return ++counts_[slot]; }
    void erase(int slot) { counts_.erase(slot); }
    void clear() { counts_.clear(); }
    void keepBelow(int slot) {
        std::erase_if(counts_, [slot](const auto& entry) { return entry.first >= slot; });
    }
    void closeGap(int removed) {
        std::map<int, int> moved;
        for (const auto& [s, count] : counts_) {
            if (s != removed) moved[s > removed ? s - 1 : s] = count;
        }
        counts_ = std::move(moved);
    }

  private:
    std::map<int, int> counts_;
};

}  // namespace ondrel
