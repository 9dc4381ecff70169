#pragma once
// The equaliser sheet's two small choosers: the disclosure button (a title and a chevron on a
// capsule, turned while its list is open) and the list it opens below itself (one row per
// choice: a tick, a title and a wrapped detail). The list is a popup: a click outside closes
// it. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/views/kit/theme.h"

namespace ondrel {

class HoverFill;

class DisclosureButton : public QAbstractButton {
  public:
    DisclosureButton(const Theme& theme, bool wide, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Theme theme_;
    bool wide_;
    bool open_ = false;
};

struct DropdownItem {
    QString id;
    QString title;
    QString detail;
    bool chosen = false;
    std::function<void()> choose;
};

class DropdownList : public QWidget {
  public:
    static constexpr int width = 288;
    static constexpr int maxHeight = 320;

    DropdownList(const Theme& theme, RGB tick, QWidget* parent = nullptr);
    void setItems(std::vector<DropdownItem> items);
    const std::vector<DropdownItem>& items() const { return items_; }
    // The row buttons, in item order.
    std::vector<QAbstractButton*> rows() const;
    // Shows the list under `anchor`.
    void openBelow(QWidget* anchor);
    // Run when the list closes for any reason.
    void setOnClosed(std::function<void()> closed) { closed_ = std::move(closed); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    Theme theme_;
    RGB tick_;
    std::vector<DropdownItem> items_;
    QWidget* column_;
    std::function<void()> closed_;
};

}  // namespace ondrel
