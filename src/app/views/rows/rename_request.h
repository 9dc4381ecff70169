#pragma once
// The main window's request that a strip start renaming its row: the id of the row whose name
// is being edited, shared by every strip and told to each when it changes. Main thread.

#include <optional>

#include "app/model/model_types.h"
#include "app/model/observed.h"

namespace ondrel {

class RenameRequest {
  public:
    const std::optional<RowID>& id() const { return id_; }
    void set(std::optional<RowID> id) {
        if (id == id_) return;
        id_ = id;
        observers_.notify();
    }
    Subscription observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    std::optional<RowID> id_;
    ObserverList observers_;
};

}  // namespace ondrel
