// One frame of the room stage: the painter drawing the room window's stage (1060 × 640) with
// eight speakers (two measured, one selected), in the dome, while a test sound flies, into an
// offscreen raster image, over the floor the stage keeps between frames; and the same frame with
// its floor painted anew (a camera move). Each must stay under 4 ms. The frame is painted as the
// stage paints it, on a thread of Qt's pool. The split by layer is printed for both (while the
// camera moves, the floor's marks and the speakers' pictures are painted on another thread
// beside the floor: only the waits for them are in it).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "stagekit/face.h"
#include "stagekit/paint/stage_floor.h"
#include "stagekit/paint/stage_frame.h"
#include "stagekit/paint/stage_painter.h"
#include "support/aims.h"

namespace {

using namespace ondrel;
using Clock = std::chrono::steady_clock;

StagePainter busyStage() {
    StagePainter p;
    p.layout = {1060, 640, 34, 30};
    p.room = RoomState::initial();
    p.room.enabled = true;
    p.seat = p.room.seat;
    p.widthDeg = p.room.stageWidthDeg;
    p.box = {0, p.room.width, 0, p.room.depth, p.room.height};
    p.roomName = "Living room";
    std::vector<StageSpeaker> list;
    const char* kinds[] = {"speaker", "homepod", "tv", "usb", "builtin", "cast", "speaker", "hdmi"};
    for (int i = 0; i < 8; ++i) {
        StageSpeaker s;
        s.id = i;
        s.name = s.shortName = "Speaker " + std::to_string(i + 1);
        s.kind = kinds[i];
        s.hue = i;
        s.place.at =
            StageGeometry::fromBearing(-2.6 + 0.7 * i, 1.6 + 0.25 * i, 0.1 * (i % 3), p.seat);
        s.place.stereo = i % 2 == 0;
        if (i < 2) s.place.measuredDistance = 2.0 + 0.3 * i;
        list.push_back(s);
        p.speakers.push_back({s, *s.place.at});
    }
    p.selection = 3;
    p.flying = true;
    p.puck = {0.7, 1.8};
    for (int i = 0; i < 18; ++i)
        p.trail.push_back(StageGeometry::fromBearing(0.4 + 0.02 * i, 1.8, 0, p.seat));
    p.shares = StageMix::shares(list, p.room);
    p.flyGains = StageMix::flyGains(list, p.room, p.puck.bearing, p.puck.flat);
    const double scale = StageGeometry::fittedScale(p.layout, 3.6, 1);
    p.camera = StageCamera::make(p.layout, scale, 1, -0.3, p.seat.face);
    return p;
}

constexpr double kFrameBudgetMs = 4;

struct Split {
    Clock::time_point last;
    std::map<std::string, double> seconds;
    std::vector<std::string> order;
    static void done(void* context, const char* layer) {
        auto* self = static_cast<Split*>(context);
        const Clock::time_point now = Clock::now();
        if (!self->seconds.count(layer)) self->order.push_back(layer);
        self->seconds[layer] += std::chrono::duration<double>(now - self->last).count();
        self->last = now;
    }
};

void report(benchmark::State& state, Split& split, double total, const char* what) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = 1000 * total / frames;
    std::fprintf(stderr, "%s: %.3f ms\n", what, 1000 * total / frames);
    for (const std::string& layer : split.order)
        std::fprintf(stderr, "  %-32s %.3f ms\n", layer.c_str(),
                     1000 * split.seconds[layer] / frames);
}

// A frame as the stage draws it while a test sound flies: the floor laid from the pictures it
// keeps, then everything that stands over it.
void StageFrame_DomeFlyingEightSpeakers(benchmark::State& state) {
    const StagePainter painter = busyStage();
    QImage image(1060, 640, QImage::Format_ARGB32_Premultiplied);
    StageFloor floor;
    {
        // A first frame, untimed: what the stage keeps between frames (the floor, the speakers'
        // pictures, laid-out texts) is made here, as it is on the first frame of a flight.
        QPainter p(&image);
        floor.lay(p, painter, QSizeF(1060, 640), 1);
        painter.drawOver(p, QSizeF(1060, 640));
    }
    Split split;
    double total = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        const Clock::time_point start = Clock::now();
        split.last = start;
        paintStageFrame(p, floor, painter, QSizeF(1060, 640), 1, &Split::done, &split);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    if (floor.painted() != 1) {
        state.SkipWithError("the floor was painted again while nothing on it changed");
        return;
    }
    report(state, split, total, "stage frame");
    if (!ondrel::bench::sayAim("StageFrame_DomeFlyingEightSpeakers", "a stage frame",
                               1000 * total / double(state.iterations()), kFrameBudgetMs, "ms"))
        state.SkipWithError("a stage frame takes 4 ms or more");
}
BENCHMARK(StageFrame_DomeFlyingEightSpeakers)->Unit(benchmark::kMillisecond);

// The same frame with the floor painted anew, as when the camera moves (a zoom, a tilt, a
// turn): the camera zooms a little on every frame, and the stage lays its floor as it does then.
// It must stay under 4 ms too. Split by layer.
void StageFrame_FloorPaintedAnew(benchmark::State& state) {
    StagePainter painter = busyStage();
    QImage image(1060, 640, QImage::Format_ARGB32_Premultiplied);
    StageFloor floor;
    const StageCamera first = painter.camera;
    const auto zoomed = [&](int frame) {
        return StageCamera::make(painter.layout, first.scale * (1 + 0.001 * (frame % 50)), 1, -0.3,
                                 painter.seat.face);
    };
    {
        // A first frame, untimed, as above.
        QPainter p(&image);
        floor.lay(p, painter, QSizeF(1060, 640), 1);
        painter.drawOver(p, QSizeF(1060, 640));
    }
    const int paintedBefore = floor.painted();
    painter.cameraMoving = true;  // as the stage tells its painter while the camera moves
    Split split;
    double total = 0;
    int frame = 0;
    for (auto _ : state) {
        painter.camera = zoomed(++frame);
        image.fill(Qt::transparent);
        QPainter p(&image);
        const Clock::time_point start = Clock::now();
        split.last = start;
        paintStageFrame(p, floor, painter, QSizeF(1060, 640), 1, &Split::done, &split);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    if (floor.painted() - paintedBefore != int(state.iterations())) {
        state.SkipWithError("the floor was not painted anew on every frame");
        return;
    }
    report(state, split, total, "stage frame, floor painted anew");
    // Judged on a run of many frames (the first, short run only sizes the next).
    if (state.iterations() >= 20 &&
        !ondrel::bench::sayAim("StageFrame_FloorPaintedAnew", "a stage frame, floor painted anew",
                               1000 * total / double(state.iterations()), kFrameBudgetMs, "ms"))
        state.SkipWithError("a stage frame with its floor painted anew takes 4 ms or more");
}
BENCHMARK(StageFrame_FloorPaintedAnew)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString fonts = QStringLiteral(ONDREL_SOURCE_DIR "/resources/fonts");
    ondrel::Face::registerFaces(fonts);
    ondrel::Face::registerHebrew(fonts);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
