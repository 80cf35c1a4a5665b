/*
 * Tests DDAnimation's motion curves by running animations against a RecordingPanel that stores the
 * Step() value delivered on each frame. A parameterised suite checks that every curve has one step
 * per frame, ends exactly on its distance and never moves backwards. Further tests compare the
 * full and half bell shapes, check how a looping animation counts its frames, and check that Init
 * re-arms an animation with default settings. They also show that a frame count of zero behaves as
 * a single frame.
 */
#include "DDTestSupport.h"

#include "ui/screens/DDAnimation.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace ddtest;

namespace {

// Runs an animation to its end the way the view manager's tick does and returns every step.
std::vector<int> RunCurve(int frames, int distance, double variance, bool halfBell) {
    RecordingPanel panel;
    // Kind 6 is passed as it stands. The distance is set before the optional variance and
    // half-bell settings.
    DDAnimation a(&panel, frames, 6);
    a.SetDistance(distance);
    // A variance of 0 skips the call, so the animation keeps its default variance.
    if (variance > 0)
        a.SetVariance(variance);
    if (halfBell)
        a.SetHalfBell();
    // Each Advance delivers one frame to the panel, which records that frame's step value.
    while (!a.IsFinished())
        a.Advance();
    return panel.steps;
}

struct Curve {
    const char* name;
    int frames;
    int distance;
    double variance; // 0: the default
    bool halfBell;
};
// Gives gtest each case's name in failure messages.
void PrintTo(const Curve& c, std::ostream* os) {
    *os << c.name;
}

class AnimationCurve : public ::testing::TestWithParam<Curve> {};

TEST_P(AnimationCurve, EndsExactlyOnTheDistanceAndNeverGoesBack) {
    const Curve& c = GetParam();
    const std::vector<int> steps = RunCurve(c.frames, c.distance, c.variance, c.halfBell);
    ASSERT_EQ(static_cast<size_t>(c.frames), steps.size());
    EXPECT_EQ(c.distance, steps.back());
    // The sign flips the comparisons for negative distances. With -500, the steps must fall toward
    // -500 and never go past it.
    const int sign = c.distance < 0 ? -1 : 1;
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_GE(sign * steps[i], sign * steps[i - 1]) << "frame " << i;
    for (int s : steps)
        EXPECT_LE(sign * s, sign * c.distance);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, AnimationCurve,
    ::testing::Values(Curve{"OneFrame", 1, 300, 0, false}, Curve{"OneFrameHalfBell", 1, -120, 0.5, true},
                      Curve{"FullBell", 30, 420, 0, false}, Curve{"FullBellWideVariance", 18, 97, 1.0, false},
                      Curve{"HalfBellFling", 45, 960, 0.5, true},
                      Curve{"HalfBellUpwards", 30, -500, 1.0, true}, Curve{"TwoFrames", 2, 50, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Turns cumulative positions into per-frame movement. For example, steps {10, 30, 35} give {10,
// 20, 5}.
std::vector<int> Increments(const std::vector<int>& steps) {
    std::vector<int> d;
    int last = 0;
    for (int s : steps) {
        d.push_back(s - last);
        last = s;
    }
    return d;
}

TEST(AnimationShape, FullBellIsFastestInTheMiddleHalfBellAtTheStart) {
    // 31 frames put the middle at index 15. The large distance keeps rounding small next to each
    // frame's movement.
    const std::vector<int> full = Increments(RunCurve(31, 10000, 0, false));
    // Slow at both ends, fastest around the middle frame.
    EXPECT_LT(full[1], full[15]);
    EXPECT_LT(full[28], full[15]);
    EXPECT_NEAR(full[1], full[28], 2);

    const std::vector<int> half = Increments(RunCurve(31, 10000, 0.5, true));
    // A decelerating fling: each frame moves less than the one before (leaving out the snap).
    for (size_t i = 1; i + 1 < half.size(); ++i)
        EXPECT_LE(half[i], half[i - 1] + 1) << "frame " << i;
    // The first frame of the half bell moves more than four times as far as frame 28.
    EXPECT_GT(half[0], 4 * half[28]);
}

TEST(AnimationLoop, NeverRunsOutAndItsCounterWrapsToTheFrameCount) {
    RecordingPanel panel;
    DDAnimation a(&panel, 3, 3);
    a.SetLooping(true);
    std::vector<int> counters;
    for (int i = 0; i < 9; ++i) {
        a.Advance();
        counters.push_back(a.GetLoopCounter());
    }
    // With three frames, the counter runs 2, 1, 0 and then starts again at the frame count 3.
    // Remaining stays at 3 because a looping animation never runs out.
    EXPECT_EQ((std::vector<int>{2, 1, 0, 3, 2, 1, 0, 3, 2}), counters);
    EXPECT_EQ(3, a.GetRemaining());
    EXPECT_FALSE(a.IsFinished());
    EXPECT_EQ(9u, panel.steps.size());
}

TEST(AnimationInit, ReArmingStartsAFreshCurveAndAFrameCountBelowOneActsAsOne) {
    RecordingPanel panel;
    DDAnimation a(&panel, 10, 6);
    a.SetDistance(100);
    a.SetStoppable(true);
    a.SetLooping(true);
    a.Advance();
    // Init gives a new frame count and kind and clears distance, stoppable and looping.
    a.Init(18, 8);
    EXPECT_EQ(18, a.GetRemaining());
    EXPECT_EQ(8, a.GetKind());
    EXPECT_EQ(0, a.GetDistance());
    EXPECT_FALSE(a.IsStoppable());
    EXPECT_FALSE(a.IsLooping());

    // A frame count of 0 acts as 1. The first frame is already the last, its step is the whole
    // distance of 40, and one Advance finishes it.
    DDAnimation none(&panel, 0, 2);
    none.SetDistance(40);
    EXPECT_TRUE(none.IsLastFrame());
    EXPECT_EQ(40, none.Step());
    none.Advance();
    EXPECT_TRUE(none.IsFinished());
}

} // namespace
