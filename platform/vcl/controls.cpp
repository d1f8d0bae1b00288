/*
 * Keeps each control's parent, bounds, visibility and tab position in its own fields and passes
 * them on to a Qt widget once one is attached. Values set earlier are therefore not lost:
 * SetParent applies the stored bounds and visibility when it places the widget in its parent.
 * Stored layouts arrive as text in SetStoredProperty and go through the same setters as program
 * code. Parents delete their child controls, and the tab order is computed from the control tree
 * when UpdateTabOrder is called.
 */
#include "platform/vcl/controls.h"

#include <algorithm>

#include <QObject>
#include <QWidget>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/formwidget.h"

namespace {

bool ParseBool(const AnsiString& value) {
    if (value == "True") return true;
    if (value == "False") return false;
    // A malformed value throws, whereas an unknown property name is reported by SetStoredProperty
    // returning false.
    throw Exception("Invalid boolean in stored layout: " + value);
}

}  // namespace

TControl::TControl(TComponent* owner)
    : TComponent(owner),
      Parent(this, &TControl::GetParent, &TControl::SetParent),
      Left(this, &TControl::GetLeft, &TControl::SetLeft),
      Top(this, &TControl::GetTop, &TControl::SetTop),
      Width(this, &TControl::GetWidth, &TControl::SetWidth),
      Height(this, &TControl::GetHeight, &TControl::SetHeight),
      Visible(this, &TControl::GetVisible, &TControl::SetVisible),
      Caption(this, &TControl::GetCaption, &TControl::SetCaption),
      TabOrder(this, &TControl::GetTabOrder, &TControl::SetTabOrder) {}

TControl::~TControl() {
    if (parent_ != nullptr) {
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // A widget whose parent widget went first is already gone (widget_ was cleared then).
    delete widget_;
}

void TControl::AttachWidget(QWidget* widget) {
    widget_ = widget;
    // Qt may delete the widget along with its parent widget; clearing the pointer here keeps
    // ~TControl from deleting it a second time.
    QObject::connect(widget_, &QObject::destroyed, [this] { widget_ = nullptr; });
}

void TControl::SetParent(TWinControl* const& parent) {
    if (parent == parent_) return;
    if (parent_ != nullptr) {
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    if (widget_ == nullptr) return;
    if (parent_ != nullptr) {
        parent_->controls_.push_back(this);
        widget_->setParent(parent_->ClientWidget());
        // Qt's setParent moves the widget to (0, 0) and hides it, so the bounds and then the
        // visibility must be applied again after it.
        ApplyBounds();
        widget_->setVisible(visible_);
    } else {
        widget_->setParent(nullptr);
        widget_->hide();
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyBounds();
}

void TControl::ApplyBounds() {
    if (widget_ != nullptr) widget_->setGeometry(left_, top_, width_, height_);
}

void TControl::SetVisible(const bool& value) {
    // Remembered even when it cannot be shown yet, since SetParent reads it later.
    visible_ = value;
    // A control without a parent has no window to be seen in yet.
    if (widget_ != nullptr && parent_ != nullptr) widget_->setVisible(value);
}

void TControl::SetCaption(const AnsiString& value) {
    caption_ = value;
}

void TControl::SetTabOrder(const int& value) {
    tabOrder_ = value;
}

bool TControl::SetStoredProperty(const AnsiString& property, const AnsiString& value) {
    if (property == "Left") Left = StrToInt(value);
    else if (property == "Top") Top = StrToInt(value);
    else if (property == "Width") Width = StrToInt(value);
    else if (property == "Height") Height = StrToInt(value);
    else if (property == "Visible") Visible = ParseBool(value);
    else if (property == "Caption") Caption = value;
    else if (property == "TabOrder") TabOrder = StrToInt(value);
    else return TComponent::SetStoredProperty(property, value);
    return true;
}

bool TControl::SetStoredEvent(const AnsiString&, const TNotifyEvent&) {
    return false;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    // Child controls go with their parent, as child windows go with theirs on Windows; each
    // leaves its owner.
    while (!controls_.empty()) {
        TControl* child = controls_.back();
        controls_.pop_back();
        // With the parent cleared, ~TControl does not search controls_ for a child that was
        // already taken out.
        child->parent_ = nullptr;
        delete child;
    }
}

// Appends the controls depth first: a box with TabOrder 0 holding A and B, followed by a button
// with TabOrder 1, gives box, A, B, button. Equal values keep their order in controls_, which is
// why the sort is stable. It works on a copy, so controls_ itself is not reordered.
void TWinControl::CollectTabChain(std::vector<TControl*>& chain) const {
    std::vector<TControl*> ordered(controls_);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TControl* a, const TControl* b) { return a->tabOrder_ < b->tabOrder_; });
    for (TControl* child : ordered) {
        // A negative value leaves out the control and, for a container, everything inside it.
        if (child->tabOrder_ < 0) continue;
        chain.push_back(child);
        if (auto* box = dynamic_cast<TWinControl*>(child)) box->CollectTabChain(chain);
    }
}

void TWinControl::UpdateTabOrder() {
    std::vector<TControl*> chain;
    CollectTabChain(chain);
    QWidget* previous = nullptr;
    for (TControl* control : chain) {
        QWidget* w = control->Widget();
        // Skipped without touching previous, so the focusable widgets on either side of it are
        // linked directly to each other.
        if (w == nullptr || w->focusPolicy() == Qt::NoFocus) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}
