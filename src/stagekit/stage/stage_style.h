#pragma once
// The stage's palette: the accent, the speakers' hues, the colours of the left and the right
// channel and the ink, which faces the words take, plus the glass's fixed colours and
// opacities. Plain values; the painting layer turns them into the toolkit's colours and fonts.
// Any thread.

#include <cstdint>
#include <vector>

namespace ondrel {

struct StageRgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const StageRgb&) const = default;
};

// The faces a style draws its words in: the text face, or the monospaced one.
enum class StageFace { text, mono };

struct StageStyle {
    StageRgb accent;
    std::vector<StageRgb> hues;
    StageRgb left;
    StageRgb right;
    StageRgb ink;
    // The face of running text, and the face of captions and readouts (ring distances, dial
    // degrees, the L and R letters, figures).
    StageFace textFace = StageFace::text;
    StageFace monoFace = StageFace::text;

    bool operator==(const StageStyle&) const = default;

    // Any index names a colour: it wraps around the hues (negative ones too); the accent when
    // there are none.
    StageRgb hue(long long index) const;

    // The default dark-stage palette.
    static const StageStyle& ondrel();
    // The desktop room window's style: the default palette, its captions and readouts in the
    // monospaced face.
    static const StageStyle& mac();
};

// The glass behind cards (dark) and the shelf's buttons (light).
struct StageGlassLook {
    StageRgb solidFill;      // with reduced transparency
    double materialOpacity;  // the frosted layer's opacity
    StageRgb gradientTop;    // vertical wash, top
    double gradientTopOpacity;
    StageRgb gradientBottom;  // and bottom
    double gradientBottomOpacity;
    double rimOpacity;  // the hairline rim
    double rimWidth;

    static StageGlassLook of(bool dark, bool increasedContrast);
};

}  // namespace ondrel
