#pragma once
// In a right-to-left interface, a horizontally scrolling strip starts at its first item: 60 ms
// after it is called (so that the strip has laid out), the strip scrolls until `first` stands at
// its right edge. Left to right, or without a first item, nothing happens. Main thread.

class QScrollArea;
class QWidget;

namespace ondrel {

void bringToReadingStart(QScrollArea* strip, QWidget* first);
// The same scroll at once, for a strip that keeps its own wait.
void scrollToReadingStart(QScrollArea* strip, QWidget* first);

}  // namespace ondrel
