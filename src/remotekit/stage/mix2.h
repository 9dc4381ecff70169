#pragma once
// One output's 2×2 stereo matrix: how much of each input channel feeds each of its two
// output channels. A plain value, any thread.

namespace ondrel {

struct Mix2 {
    double ll = 1;  // left input into the left output
    double rl = 0;  // right input into the left output
    double lr = 0;  // left input into the right output
    double rr = 1;  // right input into the right output

    bool operator==(const Mix2&) const = default;

    // Each channel to its own output, unchanged.
    static const Mix2 identity;
};

inline constexpr Mix2 Mix2::identity{1, 0, 0, 1};

}  // namespace ondrel
