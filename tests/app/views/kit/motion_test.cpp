#include "uikit/motion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <functional>
#include <vector>

#include "uikit/blur.h"

namespace ondrel {
namespace {

// An underdamped spring from 0 to 1 overshoots to 1 + e^(−ζπ/√(1−ζ²)) at t = π/ω_d.
TEST(Spring, OvershootMatchesTheAnalyticValue) {
    struct Case {
        double response, damping;
    };
    for (const Case& c : {Case{0.25, 0.6}, Case{0.25, 0.85}, Case{0.44, 0.88}, Case{0.34, 0.9}}) {
        Spring spring(c.response, c.damping);
        spring.reset(0);
        spring.setTarget(1);
        const double omega = 2 * M_PI / c.response;
        const double omegaD = omega * std::sqrt(1 - c.damping * c.damping);
        const double peakAt = M_PI / omegaD;
        double peak = 0;
        for (double t = 0; t < 3 * peakAt; t += 1.0 / 60) {
            spring.step(1.0 / 60);
            peak = std::max(peak, spring.value());
        }
        // Frames land near, not on, the peak: sample exactly there too.
        Spring exact(c.response, c.damping);
        exact.reset(0);
        exact.setTarget(1);
        exact.step(peakAt);
        const double analytic =
            1 + std::exp(-c.damping * M_PI / std::sqrt(1 - c.damping * c.damping));
        EXPECT_NEAR(exact.value(), analytic, 1e-6) << c.response << "/" << c.damping;
        EXPECT_LE(peak, analytic + 1e-9);
        EXPECT_GT(peak, 1 + (analytic - 1) * 0.9);
        for (int i = 0; i < 600; ++i) spring.step(1.0 / 60);
        EXPECT_TRUE(spring.settled());
    }
}

TEST(Fade, EaseOutWithDelay) {
    const Fade fade{0, 1, 10, 0.5, 1.0, false};
    EXPECT_EQ(fade.at(10.2), 0);
    EXPECT_NEAR(fade.at(11.0), 0.75, 1e-12);  // halfway in time, 3/4 of the way
    EXPECT_EQ(fade.at(11.5), 1);
    EXPECT_TRUE(fade.done(11.5));
    EXPECT_NEAR((Fade{0, 84, 0, 0, 2, true}.at(1)), 42, 1e-12);
}

TEST(FrameClock, RunsOnlyWhileSubscribedAndSharesOneTime) {
    FrameClock& clock = FrameClock::shared();
    clock.setManual(true, 100);
    std::vector<double> a, b;
    int x = 0, y = 0;
    clock.subscribe(&x, [&](double t) { a.push_back(t); });
    clock.subscribe(&y, [&](double t) { b.push_back(t); });
    clock.advance(0.05);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a, b);
    clock.unsubscribe(&x);
    clock.unsubscribe(&y);
    EXPECT_FALSE(clock.running());
    clock.advance(0.05);
    EXPECT_EQ(a.size(), 3u);
    clock.setManual(false);
    clock.subscribe(&x, [](double) {});
    EXPECT_TRUE(clock.running());
    clock.unsubscribe(&x);
    EXPECT_FALSE(clock.running());
}

// A window nobody sees takes no frames: a subscriber that names its view is left out, and the
// timer stops, while the view is hidden or its window hidden or minimised; a subscriber that
// names no view keeps the clock going.
TEST(FrameClock, TakesFramesOnlyForViewsOnScreen) {
    FrameClock& clock = FrameClock::shared();
    QWidget window;
    window.resize(120, 80);
    auto* view = new QWidget(&window);
    int ticks = 0;
    clock.subscribe(
        &ticks, [&](double) { ++ticks; }, view);
    EXPECT_FALSE(clock.running());  // never shown
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(clock.running());

    struct Case {
        const char* away;
        std::function<void()> leave, come;
    };
    const Case cases[] = {
        {"window hidden", [&] { window.hide(); }, [&] { window.show(); }},
        {"window minimised", [&] { window.showMinimized(); }, [&] { window.showNormal(); }},
        {"view hidden", [&] { view->hide(); }, [&] { view->show(); }},
    };
    for (const Case& c : cases) {
        c.leave();
        QCoreApplication::processEvents();
        EXPECT_FALSE(clock.running()) << c.away;
        c.come();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.away;
        EXPECT_TRUE(clock.running()) << c.away;
    }

    int plain = 0;
    clock.subscribe(&plain, [](double) {});
    window.hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(clock.running());
    clock.unsubscribe(&plain);
    EXPECT_FALSE(clock.running());
    clock.unsubscribe(&ticks);
}

TEST(Blur, GaussianKeepsMassAndSpreadsBySigma) {
    QImage image(61, 61, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 25; y <= 35; ++y)
        for (int x = 25; x <= 35; ++x) image.setPixel(x, y, qRgba(255, 255, 255, 255));
    gaussianBlur(image, 3);
    double total = 0;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 61; ++x) total += qAlpha(image.pixel(x, y));
    EXPECT_NEAR(total, 121 * 255, 121 * 255 * 0.02);
    EXPECT_EQ(qAlpha(image.pixel(22, 30)), qAlpha(image.pixel(38, 30)));  // symmetric
    EXPECT_GT(qAlpha(image.pixel(25, 30)), qAlpha(image.pixel(22, 30)));
    EXPECT_LT(qAlpha(image.pixel(25, 30)), 255);  // the edge softened
    EXPECT_EQ(qAlpha(image.pixel(46, 30)), 0);    // beyond 3σ of the edge
}

// Against the blur done the slow way, over every neighbour at once: the same kernel, and what
// falls off the image is lost rather than renormalised.
TEST(Blur, MatchesTheDirectSumAndLosesWhatFallsOffTheEdges) {
    constexpr int w = 23, h = 9;
    constexpr double sigma = 1.5;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = (x * 37 + y * 91) % 256;
            image.setPixel(x, y, qRgba(a * ((x * 7) % 5) / 4, a / 2, a * (y % 3) / 2, a));
        }
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> k(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (double& v : k) v /= sum;
    QImage blurred = image;
    gaussianBlur(blurred, sigma);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double want[4] = {};
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    if (x + dx < 0 || x + dx >= w || y + dy < 0 || y + dy >= h) continue;
                    const QRgb p = image.pixel(x + dx, y + dy);
                    const double f = k[size_t(dx + radius)] * k[size_t(dy + radius)];
                    want[0] += f * qAlpha(p), want[1] += f * qRed(p);
                    want[2] += f * qGreen(p), want[3] += f * qBlue(p);
                }
            const QRgb got = blurred.pixel(x, y);
            const int channels[4] = {qAlpha(got), qRed(got), qGreen(got), qBlue(got)};
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(channels[c] - int(std::lround(want[c]))));
        }
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace ondrel

namespace ondrel {
namespace {

// Other views read these; the tests run with animations off, which turns reduce motion on.
TEST(KitValues, OffByDefaultReduceMotionFollowsAnimations) {
    EXPECT_FALSE(Motion::animationsOn());
    const KitValues values = kitValues();
    EXPECT_TRUE(values.reduceMotion);
    EXPECT_FALSE(values.reduceTransparency);
    EXPECT_FALSE(values.increasedContrast);
    EXPECT_FALSE(values.largerType);
    kitValues().largerType = true;  // settable, and kept
    EXPECT_TRUE(kitValues().largerType);
    kitValues() = values;
}

}  // namespace
}  // namespace ondrel
