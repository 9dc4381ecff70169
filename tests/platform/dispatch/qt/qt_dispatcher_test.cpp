// The Qt main queue: every dispatcher's cases with the GUI thread as the main thread, and items
// that keep running while a menu's own event loop is open.

#include "platform/dispatch/qt/qt_dispatcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/dispatch/dispatcher_cases.h"

namespace ondrel::testkit {
namespace {

struct QtHost {
    QtDispatcher dispatcher;
    QEventLoop loop;
    void runMain() { loop.exec(); }
    // From any thread: the quit reaches the loop as an event, so a stop asked for before the
    // loop runs ends it as soon as it starts.
    void stopMain() { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, DispatcherCases, QtHost);

TEST(QtDispatcher, ItemsRunWhileAMenuIsOpen) {
    QtDispatcher dispatcher;
    Queue& main = dispatcher.main();
    QMenu menu;
    menu.addAction("Outputs");
    std::vector<std::string> ran;
    std::atomic<bool> menuOpen{false};
    std::thread poster;
    // Once the menu's loop runs, items come from this thread and from another one; the last
    // closes the menu. Only a queue served by the nested loop gets there.
    QTimer::singleShot(0, &menu, [&] {
        menuOpen = true;
        main.async([&] { ran.push_back("gui"); });
        poster = std::thread([&] {
            main.asyncAfter(0.01, [&] {
                ran.push_back("other thread");
                menu.close();
            });
        });
    });
    main.asyncAfter(10, [&] { menu.close(); });  // a lost item fails instead of hanging
    menu.exec(QPoint(10, 10));
    poster.join();
    EXPECT_TRUE(menuOpen);
    EXPECT_EQ(ran, (std::vector<std::string>{"gui", "other thread"}));
}

TEST(QtDispatcher, ItemsLeftAtShutdownAreDroppedAndMayPostFromTheirDestructors) {
    struct PostsOnDestruction {
        Queue* queue;
        ~PostsOnDestruction() {
            queue->async([] { ADD_FAILURE() << "ran after shutdown"; });
        }
    };
    auto dispatcher = std::make_unique<QtDispatcher>();
    Queue& main = dispatcher->main();
    main.asyncAfter(3600, [owner = std::make_shared<PostsOnDestruction>(&main)] {});
    dispatcher.reset();  // must neither deadlock nor run anything
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace ondrel::testkit

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
