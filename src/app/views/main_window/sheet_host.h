#pragma once
// The main window's sheets: cards laid over the window 24 px below its top and at least 24 px
// from either side, above a dimming layer that covers everything else. Sheets stack: the last
// one presented is shown and takes the keyboard; the ones under it wait, hidden.
//
// While a sheet is open the covered content carries "wheelCovered" (the wheel turns nothing
// under the dimming), the pointer cannot reach it, and focus that wanders into it (Tab) is
// brought back to the sheet. A click on the dimming dismisses the top sheet only when that
// sheet was presented with `dimmingCloses` (never the pairing or password card).
//
// Use:
//   window->sheets()->present(new EqualiserSheet(...), /*dimmingCloses=*/true,
//                             [] { /* clear the model's request */ });
//   ...
//   window->sheets()->dismiss(sheet);  // or the sheet's own Done: dismiss(this)
//
// Main thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace ondrel {

class SheetHost : public QWidget {
  public:
    static constexpr int topInset = 24;
    static constexpr int sideInset = 24;
    static constexpr int slideDistance = 14;

    // Lies over the whole of `window` (its parent); `covered` is the content under the sheets.
    SheetHost(QWidget* window, QWidget* covered);
    ~SheetHost() override;

    // Shows `sheet` on top of the open ones and takes ownership of it. It is placed at its
    // size hint's width (or its fixed width), never wider than the window less 2 × 24, centred,
    // and at its size hint's height, never taller than the window less 2 × 24.
    // `onDismissed` runs once when the sheet leaves, whatever makes it leave (also when the
    // host goes). Presenting a sheet that is already open only brings it to the top.
    void present(QWidget* sheet, bool dimmingCloses, std::function<void()> onDismissed = {});
    // Removes `sheet` (deleted later) and runs its `onDismissed`; nothing when it is not here.
    void dismiss(QWidget* sheet);
    // Removes the top sheet.
    void dismissTop();
    // Puts `sheet` in the place of `old` (the same sheet made again, in another theme): it
    // keeps old's place in the stack and its `onDismissed`; `old` goes without a dismissal.
    void replace(QWidget* old, QWidget* sheet);

    bool isOpen() const { return !entries_.empty(); }
    QWidget* top() const;
    bool holds(const QWidget* sheet) const;
    // The tallest a tall sheet (the equaliser) should be in this window: its height less 56,
    // at least 200.
    int room() const;
    // Where a sheet of `hint` is placed in a host of `size` (without the slide).
    static QRect placement(QSize size, QSize hint, bool fixedWidth, int top = topInset);
    // A sheet that carries this property (an int) stands that far from the top instead of 24
    // (the command palette, 56).
    static constexpr const char* topProperty = "sheetTop";

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Entry {
        QPointer<QWidget> sheet;
        bool dimmingCloses = false;
        std::function<void()> onDismissed;
    };
    void place(QWidget* sheet, int slide = 0);
    void fadeOut(QWidget* sheet);
    void follow();
    void focusTop();
    void keepFocus(QWidget* now);

    QPointer<QWidget> covered_;
    QPointer<QWidget> focusBefore_;
    std::vector<Entry> entries_;
    double dimming_ = 0;  // 0…1, eases in as the first sheet appears
    int leaving_ = 0;     // sheets still fading out
};

}  // namespace ondrel
