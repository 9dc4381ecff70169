#pragma once
// One observed property of the application model: its value, and the observers that hear when a
// set changes it. A set of an equal value (records member by member, lists element by element,
// sets and maps by contents) stores it and tells nobody, so the model can set the same flag on
// every pass without redrawing anything.
//
// Main thread only, like the model. Observers run synchronously inside the set, after the new
// value is stored; they may read the model and may drop their own subscription.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ondrel {

class AppModel;
class AirPlayRows;
class CastRows;
class GuestRows;
class RemoteService;

// Ends an observation when it is destroyed (or reset).
class Subscription {
  public:
    Subscription() = default;
    Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
        if (auto cancel = std::exchange(cancel_, {})) cancel();
    }

  private:
    std::function<void()> cancel_;
};

class ObserverList {
  public:
    Subscription add(std::function<void()> observer) {
        const int id = nextId_++;
        entries_->push_back({id, std::move(observer)});
        std::weak_ptr<std::vector<Entry>> weak = entries_;
        return Subscription([weak, id] {
            if (auto entries = weak.lock()) {
                std::erase_if(*entries, [id](const Entry& e) { return e.id == id; });
            }
        });
    }
    void notify() const {
        // A copy: an observer may subscribe or unsubscribe while we call round.
        const std::vector<Entry> entries = *entries_;
        for (const Entry& entry : entries) {
            if (stillThere(entry.id)) entry.observer();
        }
    }
    size_t count() const { return entries_->size(); }

  private:
    struct Entry {
        int id;
        std::function<void()> observer;
    };
    bool stillThere(int id) const {
        for (const Entry& e : *entries_) {
            if (e.id == id) return true;
        }
        return false;
    }
    std::shared_ptr<std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
    int nextId_ = 1;
};

template <typename T>
class Observed {
  public:
    explicit Observed(T initial = T{}) : value_(std::move(initial)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& operator()() const { return value_; }
    const T& get() const { return value_; }

    // The observer runs after every set that changed the value.
    Subscription observe(std::function<void()> observer) const {
        return observers_.add(std::move(observer));
    }
    size_t observerCount() const { return observers_.count(); }

  private:
    // The model and the row services it owns write its properties; views only read them.
    friend class AppModel;
    friend class AirPlayRows;
    friend class CastRows;
    friend class GuestRows;
    friend class RemoteService;

    // Edits a copy and stores it (`erase`, `insert`, `[slot] = ...` on a set or a map), so that
    // observers hear only of an edit that changed the value.
    template <typename Edit>
    bool edit(Edit&& change) {
        T next = value_;
        change(next);
        return set(std::move(next));
    }
    class AirPlayRows;
    class CastRows;
    class GuestRows;

    // Stores the value; true (and observers told) when it differs from the old one.
    bool set(T value) {
        if (value == value_) {
            value_ = std::move(value);
            return false;
        }
        value_ = std::move(value);
        observers_.notify();
        return true;
    }
    // For element-wise edits made by the model, followed by changed().
    T& mutableValue() { return value_; }
    void changed() const { observers_.notify(); }

    T value_;
    mutable ObserverList observers_;
};

}  // namespace ondrel
