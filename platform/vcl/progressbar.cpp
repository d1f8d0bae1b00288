/*
 * Holds the range and position in plain fields and mirrors them into a Qt progress bar. The range
 * setters and StepBy go through SetPosition, which clamps the value and has Redraw copy the fields
 * to the widget.
 */
#include "platform/vcl/progressbar.h"

#include <algorithm>

#include <QProgressBar>

#include "platform/vcl/formwidget.h"

TProgressBar::TProgressBar(TComponent* owner)
    : TWinControl(owner),
      Min(this, &TProgressBar::GetMin, &TProgressBar::SetMin),
      Max(this, &TProgressBar::GetMax, &TProgressBar::SetMax),
      Position(this, &TProgressBar::GetPosition, &TProgressBar::SetPosition),
      Smooth(this, &TProgressBar::GetSmooth, &TProgressBar::SetSmooth) {
    auto* bar = new QProgressBar();
    bar->setRange(min_, max_);
    bar->setValue(position_);
    bar->setTextVisible(false);
    AttachWidget(bar);
    // The class library's default size of a new bar.
    SetBounds(0, 0, 150, 16);
}

void TProgressBar::SetMin(const int& value) {
    min_ = value;
    // Keeps min_ <= max_, which std::clamp requires: from 0..100, a Min of 150 gives 150..150 and
    // moves the position to 150.
    max_ = std::max(max_, min_);
    SetPosition(position_);
}

void TProgressBar::SetMax(const int& value) {
    max_ = value;
    min_ = std::min(min_, max_);
    SetPosition(position_);
}

void TProgressBar::SetPosition(const int& value) {
    position_ = std::clamp(value, min_, max_);
    Redraw();
}

void TProgressBar::StepBy(int delta) {
    // Summed in 64 bits, so a large delta stops at the range's end instead of overflowing int.
    const long long target = static_cast<long long>(position_) + delta;
    SetPosition(static_cast<int>(std::clamp<long long>(target, min_, max_)));
}

void TProgressBar::Redraw() {
    auto* bar = static_cast<QProgressBar*>(widget_);
    if (bar == nullptr) return;
    bar->setRange(min_, max_);
    bar->setValue(position_);
    if (bar->isVisible()) {
        bar->repaint();
        ProcessPaintEvents();
    }
}
