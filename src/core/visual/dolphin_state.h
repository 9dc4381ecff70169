#pragma once
// The dolphins style's scene and its software renderer, without any drawing library:
// dolphins circle and cross the view, corals stand on the floor and bubbles rise, driven by
// the loudest output's bass and every output's kicks. Each frame is rendered with a depth
// buffer into a matrix of 256 columns (depth, brightness and owner per cell), outlined,
// dithered into lit and unlit dots and laid out as RGBA pixels. Every buffer keeps its
// storage from frame to frame, so a steady frame allocates nothing.
//
// Scene space: x right, y down, z away from the viewer; a point lands on column
// cols / 2 + 130 x / z and row rows / 2 + 130 y / z. The top of the view is the surface, its
// bottom the sea floor. Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/visual/dolphin_mesh.h"
#include "core/visual/spectrum_analyser.h"
#include "core/visual/wave_layer.h"

namespace ondrel {

struct DolphinColour {
    std::uint8_t r, g, b;
};

class DolphinState {
  public:
    static constexpr int columns = 256;
    static constexpr int bandsPerOutput = 48;
    static constexpr int minRows = 9;
    static constexpr double focal = 130;  // cells per scene unit at depth 1
    static constexpr double nearLimit = 0.5;
    static constexpr double distantPast = -std::numeric_limits<double>::infinity();
    static constexpr std::uint8_t coralId = 200;
    static constexpr DolphinColour background{3, 8, 10};
    static constexpr DolphinColour litDot{92, 230, 224};
    static constexpr DolphinColour unlitDot{9, 24, 25};

    struct Dolphin {
        double theta = 0;  // angle along a circling dolphin's path
        double dir = 1;    // 1 or −1: the way round the path
        double lane = 0;   // depth of the path's centre
        double amp = 0;    // half-width of the path along x
        double swing = 0;  // half-depth of the path along z
        double speed = 0;
        double bob = 0;    // phase of the slow drift up and down
        double phase = 0;  // tail-beat phase
        double yaw = 0, pitch = 0, roll = 0;
        std::optional<double> jumpStart;  // scene seconds at which the breach began
        V3 p;
        bool passer = false;  // crosses the view instead of circling
        V3 from, to;
        double bulge = 0;  // how far a crossing bends in depth
        double u = 0;      // progress along the crossing, 0 to 1
        double wait = 0;   // seconds left before the next crossing
    };
    struct Coral {
        double x = 0, z = 0;
        int kind = 0;  // 0 fan, 1 antler, 2 dome, 3 kelp
        double phase = 0;
        double size = 0;
    };
    struct Bubble {
        V3 p;
        double phase = 0;
        double r = 0;  // radius, scene units
    };
    // Fills the buffer with the newest mono samples of the output `delaySeconds` behind.
    using Samples = std::function<void(std::span<float> buffer, double delaySeconds)>;

    DolphinState();

    // One analyser of 48 bands per output; never shrinks.
    std::deque<SpectrumAnalyser> analysers;
    std::vector<float> samples = std::vector<float>(SpectrumAnalyser::blockSize, 0.0f);
    // Times are the frame clock's monotonic seconds; the distant past at first, so the first
    // frame takes the longest step.
    double lastFrame = distantPast;
    std::vector<double> lastBreach;  // per output, when its kick last started a breach
    double lastAmbientBreach = distantPast;
    double now = 0;  // the scene clock: the last stepped frame's time
    std::vector<Dolphin> dolphins;
    std::vector<Coral> corals;
    std::vector<Bubble> bubbles;
    std::uint64_t seed = 0x2545F4914F6CDD1Dull;
    int cols = 0;
    int rows = 0;
    // Per cell, row by row (cell (c, r) at r × cols + c).
    std::vector<float> depth;
    std::vector<float> shade;          // brightness 0 to 1
    std::vector<std::uint8_t> id;      // 0 nothing, k + 1 dolphin k, 200 a coral
    std::vector<std::uint8_t> pixels;  // RGBA per cell
    double lastDump = distantPast;
    // Counts the changes of matrix size, so a drawing made for one size can tell it is stale.
    int sizeGeneration = 0;

    void prepare(int outputs, int cols, int rows);

    // One frame at `nowSec` for a canvas of w × h points: hears every output, steps the scene
    // and renders the matrix into `pixels`. Returns the side of a cell in points, or nothing
    // when there is nothing to draw (an empty canvas, no outputs, fewer than 9 rows).
    std::optional<double> frame(std::span<const WaveLayer> layers, bool running,
                                const Samples& fill, double w, double h, double nowSec);

    // The simulation.
    void breach(int preferring);
    void step(double dt, double bass, int outputs);
    Dolphin newDolphin(double lane);
    void newCrossing(Dolphin& d);
    void spawnBubble(const Dolphin& d);
    void seedCorals();
    double nextRandom();
    // Half-width and half-height of the view at depth z.
    double halfWidth(double z) const { return cols * 0.5 * z / focal; }
    double halfHeight(double z) const { return rows * 0.5 * z / focal; }

    // The renderer.
    void clearCells();
    void drawCorals(double t, double bass);
    // Rasterises a mesh placed in scene space with owner id and brightness factor.
    void raster(const Mesh& mesh, std::uint8_t owner, double brightness);
    // Darkens empty and coral cells up to two cells around every dolphin.
    void halo();
    void drawBubbles();
    // Lit (brightness above its ordered-dither threshold) or unlit dot per cell, into `pixels`.
    void dither();
    bool lit(int c, int r) const;
    // The matrix as text: a line per row, "#" lit and "." unlit, each line ended by "\n".
    const std::string& matrixText();

    static float threshold(int c, int r);

  private:
    Mesh mesh_;
    Mesh placed_;
    std::vector<double> sx_, sy_, sz_, light_;  // per vertex, projected and lit
    std::string text_;
};

}  // namespace ondrel
