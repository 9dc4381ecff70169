#pragma once
// One Ondrel per user session. The first copy holds a lock file and listens on a local socket
// beside it; a later copy finds the lock held, asks the running one to show its window and
// ends without touching the sound. A lock left by a copy that died is taken over. Main thread.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace ondrel {

class SingleInstance : public QObject {
  public:
    enum class Claim {
        first,       // this copy runs; raise requests reach onRaise
        handedOver,  // another copy runs and was asked to show itself: end now
        unguarded,   // the folder cannot be used safely: run without the guard
    };

    // `folder`: where the lock and the socket live; made (owner only) when missing.
    explicit SingleInstance(QString folder);
    ~SingleInstance() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR/ondrel), else one of this user's own in the
    // temporary folder.
    static QString defaultFolder();

    Claim claim();
    // Called on the main thread whenever a later copy asks this one to show itself.
    void onRaise(std::function<void()> raise) { raise_ = std::move(raise); }

    static constexpr double answerPatienceSec = 5.0;

  private:
    bool folderIsPrivate();
    bool askRunningCopy();
    void serve();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    std::function<void()> raise_;
};

}  // namespace ondrel
