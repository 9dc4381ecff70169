#include "stagekit/stage/stage_style.h"

namespace ondrel {

StageRgb StageStyle::hue(long long index) const {
    const auto n = static_cast<long long>(hues.size());
    if (n == 0) return accent;
    return hues[static_cast<std::size_t>(((index % n) + n) % n)];
}

const StageStyle& StageStyle::mac() {
    static const StageStyle style = [] {
        StageStyle s = ondrel();
        s.monoFace = StageFace::mono;
        return s;
    }();
    return style;
}

const StageStyle& StageStyle::ondrel() {
    static const StageStyle style{{120, 204, 180},
                                  {{232, 132, 96},
                                   {230, 176, 96},
                                   {172, 198, 124},
                                   {120, 204, 180},
                                   {136, 168, 228},
                                   {195, 138, 224}},
                                  {255, 190, 132},
                                  {142, 190, 255},
                                  {246, 246, 248}};
    return style;
}

StageGlassLook StageGlassLook::of(bool dark, bool increasedContrast) {
    StageGlassLook look{};
    if (dark) {
        look.solidFill = {24, 25, 29};
        look.materialOpacity = 0.5;
        look.gradientTop = {40, 41, 46};
        look.gradientTopOpacity = 0.62;
        look.gradientBottom = {18, 19, 23};
        look.gradientBottomOpacity = 0.8;
    } else {
        look.solidFill = {46, 47, 52};
        look.materialOpacity = 0.35;
        look.gradientTop = {255, 255, 255};
        look.gradientTopOpacity = 0.13;
        look.gradientBottom = {255, 255, 255};
        look.gradientBottomOpacity = 0.04;
    }
    look.rimOpacity = increasedContrast ? 0.55 : 0.22;
    look.rimWidth = increasedContrast ? 1.0 : 0.5;
    return look;
}

}  // namespace ondrel
