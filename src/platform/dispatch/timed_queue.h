#pragma once
// A time-ordered list of tasks, shared by the threaded queues and the test loop.
// Not thread-safe by itself; owners lock around it.

#include <cstdint>
#include <queue>
#include <vector>

#include "platform/dispatch/dispatch.h"

namespace ondrel {

class TimedTaskList {
  public:
    void push(double dueSeconds, Task task) {
        heap_.push(Item{dueSeconds, nextSeq_++, std::move(task)});
    }
    bool empty() const { return heap_.empty(); }
    double nextDue() const { return heap_.top().due; }
    Task pop() {
        Task task = std::move(const_cast<Item&>(heap_.top()).task);
        heap_.pop();
        return task;
    }
    size_t size() const { return heap_.size(); }

  private:
    struct Item {
        double due;
        uint64_t seq;
        Task task;
        // Earliest due first, then first queued first.
        bool operator<(const Item& other) const {
            return due != other.due ? due > other.due : seq > other.seq;
        }
    };
    std::priority_queue<Item> heap_;
    uint64_t nextSeq_ = 0;
};

}  // namespace ondrel
