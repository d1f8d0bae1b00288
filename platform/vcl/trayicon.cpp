#include "platform/vcl/trayicon.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "platform/vcl/formwidget.h"

namespace {

int trayAvailabilityOverride = -1;

bool TrayAvailable() {
    if (trayAvailabilityOverride >= 0) return trayAvailabilityOverride == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

TTrayIconMouseAction ActionOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger: return imLeftClickUp;
        case QSystemTrayIcon::DoubleClick: return imLeftDoubleClick;
        case QSystemTrayIcon::Context: return imRightClickUp;
        case QSystemTrayIcon::MiddleClick: return imMiddleClickUp;
        default: return imNone;
    }
}

// The layouts may name the component; the layer's own classes register themselves.
const bool trayIconRegistered = [] {
    RegisterComponentClass("TTrayIcon", [](TComponent* owner) -> TComponent* { return new TTrayIcon(owner); });
    return true;
}();

}  // namespace

// The Qt side of one icon: the QSystemTrayIcon and the watch on the form's window state. It is a
// child of the form's widget, so it goes with the window.
class TrayIconBinding : public QObject {
public:
    TrayIconBinding(TTrayIcon& owner, QWidget* form) : QObject(form), owner_(owner), form_(form) {
        icon_ = new QSystemTrayIcon(this);
        QIcon picture = form->windowIcon();
        if (picture.isNull()) picture = QApplication::windowIcon();
        if (picture.isNull()) picture = form->style()->standardIcon(QStyle::SP_DriveHDIcon);
        icon_->setIcon(picture);
        QObject::connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (owner_.RestoreOn != imNone && ActionOf(reason) == owner_.RestoreOn) Restore();
        });
        form->installEventFilter(this);
    }

    ~TrayIconBinding() override { owner_.BindingGone(this); }

    void SetShown(bool shown) { icon_->setVisible(shown); }

    // Restores the window from the taskbar-less state (or from a plain minimise) and brings it up.
    void Restore() {
        if (!form_) return;
        form_->showNormal();
        form_->raise();
        form_->activateWindow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::WindowStateChange && form_->isMinimized() &&
            owner_.Shown()) {
            // Hiding drops the taskbar entry; done once Qt has finished the state change.
            QPointer<QWidget> form = form_;
            QTimer::singleShot(0, this, [form] {
                if (form && form->isMinimized()) form->hide();
            });
        }
        return false;
    }

private:
    TTrayIcon& owner_;
    QPointer<QWidget> form_;
    QSystemTrayIcon* icon_;
};

TTrayIcon::TTrayIcon(TComponent* owner) : TComponent(owner), form_(dynamic_cast<TForm*>(owner)) {}

TTrayIcon::~TTrayIcon() {
    if (binding_) {
        TrayIconBinding* binding = binding_;
        binding_ = nullptr;
        delete binding;
    }
}

void TTrayIcon::BindingGone(TrayIconBinding* binding) {
    if (binding_ == binding) binding_ = nullptr;
}

bool TTrayIcon::Shown() const { return visible_ && binding_ != nullptr && TrayAvailable(); }

void TTrayIcon::SetVisible(bool visible) {
    visible_ = visible;
    // Without a notification area there is nothing to show: the icon stays out and the window keeps
    // its taskbar entry, silently.
    if (visible && !binding_ && form_ && TrayAvailable()) {
        if (QWidget* widget = FormWidget(*form_)) binding_ = new TrayIconBinding(*this, widget);
    }
    if (binding_) binding_->SetShown(visible && TrayAvailable());
}

bool TTrayIcon::SetStoredProperty(const AnsiString& property, const AnsiString& value) {
    auto action = [](const AnsiString& text) {
        if (text == "imLeftClickUp") return imLeftClickUp;
        if (text == "imLeftDoubleClick") return imLeftDoubleClick;
        if (text == "imRightClickUp") return imRightClickUp;
        if (text == "imMiddleClickUp") return imMiddleClickUp;
        return imNone;
    };
    if (property == "RestoreOn") RestoreOn = action(value);
    else if (property == "PopupMenuOn") PopupMenuOn = action(value);
    else if (property == "Visible") SetVisible(value == "True");
    else return TComponent::SetStoredProperty(property, value);
    return true;
}

void SetTrayAvailabilityOverride(int available) { trayAvailabilityOverride = available; }
