#include "ui/screens/DDAnimation.h"

#include "platform/kernel/Debug.h"
#include "ui/screens/DDrawPanel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kDefaultVariance = 0.2;
constexpr double kFullRange = 6.0; // standard deviations, -3 to +3
constexpr double kHalfRange = 3.0;
} // namespace

DDAnimation::DDAnimation(DDrawPanel* target, int frames, int kind) : target_(target) {
    Init(frames, kind);
}

DDAnimation::~DDAnimation() {
    DebugTrace(u"DDAnimation::~DDAnimation. \n");
}

void DDAnimation::Init(int frames, int kind) {
    // At least one frame: the curve divides by the frame count less one, and a count below one would
    // never reach its last frame.
    frames_ = std::max(frames, 1);
    remaining_ = frames_;
    loopCounter_ = frames_;
    kind_ = kind;
    distance_ = 0;
    y_ = 0.0;
    variance_ = kDefaultVariance;
    range_ = kFullRange;
    fullBell_ = 1;
    x_ = -3.0 * std::sqrt(kDefaultVariance);
    looping_ = false;
    stoppable_ = false;
}

void DDAnimation::SetVariance(double variance) {
    range_ = kFullRange;
    y_ = 0.0;
    variance_ = variance;
    fullBell_ = 1;
    x_ = -3.0 * std::sqrt(variance);
}

void DDAnimation::SetHalfBell() {
    range_ = kHalfRange;
    fullBell_ = 0;
    x_ = 0.0;
    y_ = 0.0;
}

int DDAnimation::Step() {
    if (remaining_ == 1)
        return distance_;
    // Midpoint integration of the normal density over this frame's slice of the range.
    const double dx = range_ * std::sqrt(variance_) / (frames_ - 1);
    const double xm = x_ + dx / 2.0;
    y_ += std::exp(-xm * xm / (2.0 * variance_)) / std::sqrt(2.0 * std::numbers::pi * variance_) * dx;
    x_ += dx;
    const double f = fullBell_ ? 1.0 : 2.0;
    // With very few frames the midpoint sum overshoots the whole area: never pass the distance.
    return static_cast<int>(std::trunc(distance_ * std::min(y_ * f, 1.0)));
}

void DDAnimation::Advance() {
    if (target_)
        target_->OnAnimationStep(this);
    if (!looping_) {
        --remaining_;
        return;
    }
    if (--loopCounter_ < 0)
        loopCounter_ = frames_;
}
