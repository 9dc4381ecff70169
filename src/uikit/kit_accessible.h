#pragma once
// Accessibility of the kit's adjustable controls: one element with its label (the widget's
// accessible name), a spoken value, increase and decrease actions and any named actions of
// the control (a knob's "Reset"), and buttons with a second action. Qt carries them to the
// desktop's assistive technologies. Main thread.

#include <QString>
#include <QStringList>

class QWidget;

namespace ondrel {

class Adjustable {
  public:
    virtual ~Adjustable() = default;
    virtual QString spokenValue() const = 0;
    virtual void increment() = 0;
    virtual void decrement() = 0;
    // Named actions beyond increase and decrease, already localised.
    virtual QStringList namedActions() const { return {}; }
    virtual void runNamedAction(const QString& name) { (void)name; }
    // A rotary control reads as a dial, anything else as a slider.
    virtual bool rotary() const { return false; }
};

// A button with a second action beside its press (a mute chip that also solos): assistive
// technologies offer both, the second under its own localised name.
class SoloActionButton {
  public:
    virtual ~SoloActionButton() = default;
    virtual QString soloActionName() const = 0;
    virtual void solo() = 0;
};

// A reading that cannot be changed from outside (a share of the music): assistive technologies
// get a number in its range as well as the words that say it.
class ShownValue {
  public:
    virtual ~ShownValue() = default;
    virtual QString spokenValue() const = 0;
    virtual double shownValue() const = 0;
    virtual double shownMinimum() const = 0;
    virtual double shownMaximum() const = 0;
};

// Installs the accessibility factory for Adjustable widgets, SoloActionButtons, ShownValues,
// headings and hidden decorations (once; any later call is a no-op).
void installKitAccessibility();

// Keeps a decoration (a title or a readout that a neighbour already speaks) out of what
// assistive technologies read: it reports itself invisible and without text.
void hideFromAccessibility(QWidget* widget);

// Makes a widget read as a heading (a card's title row); its children stay reachable.
void markAsHeading(QWidget* widget);

}  // namespace ondrel
