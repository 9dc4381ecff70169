#include "uikit/kit_accessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace ondrel {

namespace {

class AdjustableAccessible : public QAccessibleWidget {
  public:
    AdjustableAccessible(QWidget* widget, Adjustable* control, QAccessible::Role role)
        : QAccessibleWidget(widget, role), control_(control) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return control_->spokenValue();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }  // one element; its parts are not read
    QAccessibleInterface* child(int) const override { return nullptr; }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + control_->namedActions();
    }
    void doAction(const QString& name) override {
        if (name == increaseAction())
            control_->increment();
        else if (name == decreaseAction())
            control_->decrement();
        else
            control_->runNamedAction(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    Adjustable* control_;
};

class SoloActionAccessible : public QAccessibleWidget {
  public:
    SoloActionAccessible(QAbstractButton* button, SoloActionButton* actions)
        : QAccessibleWidget(button, QAccessible::Button), button_(button), actions_(actions) {}
    QStringList actionNames() const override {
        return QStringList{pressAction(), actions_->soloActionName()};
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            button_->click();
        else if (name == actions_->soloActionName())
            actions_->solo();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QAbstractButton* button_;
    SoloActionButton* actions_;
};

// Read-only: the number is there to be read, never set.
class ShownValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    ShownValueAccessible(QWidget* widget, ShownValue* value)
        : QAccessibleWidget(widget, QAccessible::ProgressBar), value_(value) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return value_->spokenValue();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }

    QVariant currentValue() const override { return value_->shownValue(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return value_->shownMaximum(); }
    QVariant minimumValue() const override { return value_->shownMinimum(); }
    QVariant minimumStepSize() const override { return 1.0; }

  private:
    ShownValue* value_;
};

constexpr const char* hiddenProperty = "ondrelHiddenFromAccessibility";
constexpr const char* headingProperty = "ondrelHeading";

class HiddenAccessible : public QAccessibleWidget {
  public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && widget->property(hiddenProperty).toBool())
        return new HiddenAccessible(widget);
    if (widget != nullptr && widget->property(headingProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Heading);
    if (auto* shown = dynamic_cast<ShownValue*>(object); shown != nullptr && widget != nullptr)
        return new ShownValueAccessible(widget, shown);
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        if (auto* actions = dynamic_cast<SoloActionButton*>(object))
            return new SoloActionAccessible(button, actions);
    }
    auto* control = dynamic_cast<Adjustable*>(object);
    if (widget == nullptr || control == nullptr) return nullptr;
    return new AdjustableAccessible(widget, control,
                                    control->rotary() ? QAccessible::Dial : QAccessible::Slider);
}

}  // namespace

void installKitAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

namespace {

// An interface Qt made before a mark (when the widget joined its parent) is dropped, so the
// next request takes the marked one.
void remake(QWidget* widget, bool (*made)(QAccessibleInterface*)) {
    QAccessibleInterface* before = QAccessible::queryAccessibleInterface(widget);
    if (before != nullptr && !made(before))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
}

}  // namespace

void hideFromAccessibility(QWidget* widget) {
    installKitAccessibility();
    widget->setProperty(hiddenProperty, true);
    remake(widget, [](QAccessibleInterface* made) {
        return dynamic_cast<HiddenAccessible*>(made) != nullptr;
    });
}

void markAsHeading(QWidget* widget) {
    installKitAccessibility();
    widget->setProperty(headingProperty, true);
    remake(widget, [](QAccessibleInterface* made) { return made->role() == QAccessible::Heading; });
}

}  // namespace ondrel
