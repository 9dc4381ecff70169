#include "stagekit/scene/stage_accessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <map>

#include "stagekit/scene/stage_scene.h"

namespace ondrel {
namespace {

QString said(const char* text) {
    return QCoreApplication::translate("StageScene", text);
}

class HandleAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    HandleAccessible(StageScene* scene, QAccessibleInterface* parent, StageHandle::Kind kind,
                     int id)
        : scene_(scene), parent_(parent), kind_(kind), id_(id) {}

    bool isValid() const override { return scene_ && current().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return scene_ ? scene_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return parent_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessible::Role role() const override {
        return kind_ == StageHandle::Kind::speaker || kind_ == StageHandle::Kind::seat
                   ? QAccessible::Button
                   : QAccessible::Slider;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (scene_ && kind_ == StageHandle::Kind::speaker)
            s.checked = scene_->inputs().selection == id_;
        s.invisible = !isValid();
        return s;
    }
    QRect rect() const override {
        const auto h = current();
        if (!h || !scene_) return {};
        const QPoint c = scene_->mapToGlobal(h->at.toPoint());
        const int r = static_cast<int>(StageHandles::radius);
        return QRect(c.x() - r, c.y() - r, 2 * r, 2 * r);
    }
    QString text(QAccessible::Text t) const override {
        if (!scene_) return {};
        switch (kind_) {
            case StageHandle::Kind::leftEdge:
            case StageHandle::Kind::rightEdge:
                if (t == QAccessible::Name)
                    return kind_ == StageHandle::Kind::leftEdge ? said("Left of the stage")
                                                                : said("Right of the stage");
                if (t == QAccessible::Value) return scene_->widthValue();
                break;
            case StageHandle::Kind::face:
                if (t == QAccessible::Name) return said("Which way you face");
                if (t == QAccessible::Value) return scene_->faceValue();
                break;
            case StageHandle::Kind::seat:
                if (t == QAccessible::Name) return said("Your seat");
                if (t == QAccessible::Value) return scene_->faceValue();
                break;
            case StageHandle::Kind::speaker:
                if (t == QAccessible::Name) return spoken();
                if (t == QAccessible::Help) return said("Swipe up or down to turn it round you.");
                break;
            case StageHandle::Kind::canvas:
                break;
        }
        return {};
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        switch (kind_) {
            case StageHandle::Kind::speaker:
                return {pressAction(), increaseAction(), decreaseAction()};
            case StageHandle::Kind::seat:
                return {pressAction()};
            default:
                return {increaseAction(), decreaseAction()};
        }
    }
    void doAction(const QString& name) override {
        if (!scene_) return;
        const int direction = name == increaseAction() ? 1 : name == decreaseAction() ? -1 : 0;
        switch (kind_) {
            case StageHandle::Kind::leftEdge:
            case StageHandle::Kind::rightEdge:
                if (direction) scene_->stepWidth(direction);
                break;
            case StageHandle::Kind::face:
                if (direction && gestures()) gestures()->turn(direction * 15 * M_PI / 180);
                break;
            case StageHandle::Kind::speaker:
                if (direction) scene_->stepSpeaker(id_, direction);
                if (name == pressAction()) scene_->toggleSelection(id_);
                break;
            case StageHandle::Kind::seat:
                if (name == pressAction()) scene_->toggleSelection(seatSelection);
                break;
            case StageHandle::Kind::canvas:
                break;
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    StageGestures* gestures() const;

  private:
    std::optional<StageHandle> current() const {
        if (!scene_) return std::nullopt;
        for (const StageHandle& h : scene_->handles())
            if (h.kind == kind_ && (kind_ != StageHandle::Kind::speaker || h.id == id_)) return h;
        return std::nullopt;
    }
    QString spoken() const {
        for (const StagePainter::Placed& p : scene_->inputs().placed)
            if (p.speaker.id == id_)
                return StageHandles::spoken(p.speaker, p.at, scene_->inputs().seat);
        return {};
    }

    QPointer<StageScene> scene_;
    QAccessibleInterface* parent_;
    StageHandle::Kind kind_;
    int id_;
};

class SceneAccessible : public QAccessibleWidget {
  public:
    explicit SceneAccessible(StageScene* scene) : QAccessibleWidget(scene, QAccessible::Graphic) {}
    ~SceneAccessible() override {
        for (auto& [key, id] : children_) QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return said("Sound stage");
        if (t == QAccessible::Value) return scene()->stageValue();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(scene()->handles().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<StageHandle> handles = scene()->handles();
        if (index < 0 || index >= static_cast<int>(handles.size())) return nullptr;
        const StageHandle& h = handles[static_cast<std::size_t>(index)];
        const std::pair<int, int> key{static_cast<int>(h.kind), h.id};
        auto found = children_.find(key);
        if (found == children_.end()) {
            auto* made =
                new HandleAccessible(scene(), const_cast<SceneAccessible*>(this), h.kind, h.id);
            found = children_.emplace(key, QAccessible::registerAccessibleInterface(made)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPointF local = scene()->mapFromGlobal(QPoint(x, y));
        const StageHandle h = scene()->hitTest(local);
        if (h.kind == StageHandle::Kind::canvas) return nullptr;
        const std::vector<StageHandle> handles = scene()->handles();
        for (std::size_t i = 0; i < handles.size(); ++i)
            if (handles[i] == h) return child(static_cast<int>(i));
        return nullptr;
    }

  private:
    StageScene* scene() const { return static_cast<StageScene*>(widget()); }
    mutable std::map<std::pair<int, int>, QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("ondrel::StageScene") && object && object->isWidgetType())
        return new SceneAccessible(static_cast<StageScene*>(object));
    return nullptr;
}

}  // namespace

StageGestures* HandleAccessible::gestures() const {
    return scene_ ? scene_->gestures() : nullptr;
}

void installStageAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace ondrel
