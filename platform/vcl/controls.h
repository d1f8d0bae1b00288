#pragma once
// Controls: TControl (a visible thing with a place and a caption) and TWinControl (a control that
// holds others). Each wraps one Qt widget, which the layer keeps private; positions are in pixels
// relative to the parent's client area, as the stored layouts give them.

#include "platform/vcl/classes.h"

class QWidget;
class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    Property<TWinControl*> Parent;
    Property<int> Left;
    Property<int> Top;
    Property<int> Width;
    Property<int> Height;
    Property<bool> Visible;
    Property<AnsiString> Caption;
    Property<int> TabOrder;

    void SetBounds(int left, int top, int width, int height);

    // Stored layouts: "Left", "Top", "Width", "Height", "Visible", "Caption", "TabOrder".
    bool SetStoredProperty(const AnsiString& property, const AnsiString& value) override;
    // Binds a stored event ("OnClick", "OnChange", ...); false for an event this class lacks.
    virtual bool SetStoredEvent(const AnsiString& event, const TNotifyEvent& handler);

    // The layer's own access to the wrapped widget (platform/vcl only; see formwidget.h).
    QWidget* Widget() const { return widget_; }

protected:
    // Takes the widget that stands for this control; called once by the subclass's constructor.
    void AttachWidget(QWidget* widget);

    virtual TWinControl* GetParent() const { return parent_; }
    virtual void SetParent(TWinControl* const& parent);
    virtual int GetLeft() const { return left_; }
    virtual int GetTop() const { return top_; }
    virtual int GetWidth() const { return width_; }
    virtual int GetHeight() const { return height_; }
    void SetLeft(const int& value) { SetBounds(value, top_, width_, height_); }
    void SetTop(const int& value) { SetBounds(left_, value, width_, height_); }
    void SetWidth(const int& value) { SetBounds(left_, top_, value, height_); }
    void SetHeight(const int& value) { SetBounds(left_, top_, width_, value); }
    virtual void ApplyBounds();
    virtual bool GetVisible() const { return visible_; }
    virtual void SetVisible(const bool& value);
    virtual AnsiString GetCaption() const { return caption_; }
    virtual void SetCaption(const AnsiString& value);
    int GetTabOrder() const { return tabOrder_; }
    void SetTabOrder(const int& value);

    QWidget* widget_ = nullptr;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    AnsiString caption_;
    int tabOrder_ = -1;

    friend class TWinControl;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_[static_cast<std::size_t>(index)]; }

    // The widget that child controls are placed in.
    virtual QWidget* ClientWidget() const { return widget_; }

    // Re-chains keyboard focus through the children in tab order, nested boxes included.
    void UpdateTabOrder();

private:
    void CollectTabChain(std::vector<TControl*>& chain) const;

    std::vector<TControl*> controls_;
    friend class TControl;
};
