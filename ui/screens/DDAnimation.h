// An eased animation: the cumulative position of each frame follows the integral of a normal
// density (a full bell: slow, fast, slow) or of its right half (a decelerating fling).
#pragma once

class DDrawPanel;

class DDAnimation {
public:
    DDAnimation(DDrawPanel* target, int frames, int kind);
    ~DDAnimation();
    DDAnimation(const DDAnimation&) = delete;
    DDAnimation& operator=(const DDAnimation&) = delete;

    // Re-arms the animation as the constructor does, with new frames and kind.
    void Init(int frames, int kind);
    void SetVariance(double variance);
    // A decelerating curve (after SetVariance).
    void SetHalfBell();

    // The target's cumulative position for the current frame; the last frame gives the distance.
    int Step();
    // Lets the target draw this frame, then counts it (a looping animation counts its loop instead).
    void Advance();

    DDrawPanel* GetTarget() const { return target_; }
    int GetFrames() const { return frames_; }
    int GetRemaining() const { return remaining_; }
    int GetLoopCounter() const { return loopCounter_; }
    // 1 on the first frame, the frame count on the last.
    int GetElapsedFrames() const { return frames_ - remaining_ + 1; }
    bool IsLastFrame() const { return remaining_ == 1; }
    bool IsFinished() const { return remaining_ <= 0; }
    int GetKind() const { return kind_; }
    int GetDistance() const { return distance_; }
    void SetDistance(int distance) { distance_ = distance; }
    double GetStartValue() const { return startValue_; }
    void SetStartValue(double value) { startValue_ = value; }
    bool IsLooping() const { return looping_; }
    void SetLooping(bool looping) { looping_ = looping; }
    bool IsStoppable() const { return stoppable_; }
    void SetStoppable(bool stoppable) { stoppable_ = stoppable; }

private:
    int frames_ = 1;
    int remaining_ = 1;
    int kind_ = 0;
    int loopCounter_ = 1;
    int distance_ = 0;
    double startValue_ = 0.0;
    double x_ = 0.0;
    double y_ = 0.0;
    double variance_ = 0.2;
    double range_ = 6.0;
    int fullBell_ = 1;
    DDrawPanel* target_ = nullptr;
    bool looping_ = false;
    bool stoppable_ = false;
};
