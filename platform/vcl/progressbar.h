#pragma once
// A progress bar: a position kept within Min..Max (0..100 by default). The window it sits in is
// repainted whenever the bar moves, so the progress is seen while the caller keeps the thread busy.

#include "platform/vcl/controls.h"

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);

    Property<int> Min;
    Property<int> Max;
    Property<int> Position;
    Property<bool> Smooth;

    // Moves the position by `delta`, kept within Min..Max.
    void StepBy(int delta);

private:
    int GetMin() const { return min_; }
    void SetMin(const int& value);
    int GetMax() const { return max_; }
    void SetMax(const int& value);
    int GetPosition() const { return position_; }
    void SetPosition(const int& value);
    bool GetSmooth() const { return smooth_; }
    void SetSmooth(const bool& value) { smooth_ = value; }
    void Redraw();

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    bool smooth_ = false;
};
