#pragma once
// TTrayIcon: the notification-area icon of a form, over QSystemTrayIcon.
//
// While it is visible and the desktop has a notification area, minimising the form hides its
// taskbar entry (the icon is then the way back), and the mouse action named by RestoreOn on the
// icon restores the form, shows its taskbar entry again and brings it to the front. Where the
// desktop has no notification area the icon is simply not shown and minimising keeps the taskbar
// entry, so the window can never be lost; nothing is reported either way.

#include "platform/vcl/classes.h"

class TForm;
class TrayIconBinding;  // the Qt side, private to the layer

// Mouse actions on the icon, as the component names them.
enum TTrayIconMouseAction { imNone, imLeftClickUp, imLeftDoubleClick, imRightClickUp, imMiddleClickUp };

class TTrayIcon : public TComponent {
public:
    // The icon of the form that owns it (the form it restores and hides); it shows the form's
    // icon, or the application's. An owner that is not a form gives an icon that restores nothing.
    explicit TTrayIcon(TComponent* owner);
    ~TTrayIcon() override;

    // Stored layout: "Visible", "RestoreOn" and "PopupMenuOn" (values such as "imLeftClickUp").
    bool SetStoredProperty(const AnsiString& property, const AnsiString& value) override;

    // `Visible = true` adds the icon to the notification area (where there is one); reading it
    // gives what was last set, whether or not the desktop could show it.
    Property<bool> Visible{this, &TTrayIcon::GetVisible, &TTrayIcon::SetVisible};

    TTrayIconMouseAction RestoreOn = imLeftClickUp;
    TTrayIconMouseAction PopupMenuOn = imNone;  // there is no tray menu; kept for the stored layout

    // True while the icon is really in a notification area (visible and the desktop has one).
    bool Shown() const;

private:
    friend class TrayIconBinding;
    bool GetVisible() const { return visible_; }
    void BindingGone(TrayIconBinding* binding);
    void SetVisible(bool visible);

    TForm* form_;
    bool visible_ = false;
    TrayIconBinding* binding_ = nullptr;  // created on first show; a child of the form's widget
};

// Whether the desktop has a notification area: Qt's answer unless a test forced one
// (-1 asks Qt again, 0 says none, 1 says there is one).
void SetTrayAvailabilityOverride(int available);
