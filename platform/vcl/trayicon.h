#pragma once
// TTrayIcon: the notification-area icon of a form, over QSystemTrayIcon.
//
// While it is visible and the desktop has a notification area, minimising the form hides its
// taskbar entry (the icon is then the way back), and the mouse action named by RestoreOn on the
// icon restores the form, shows its taskbar entry again and brings it to the front. Where the
// desktop has no notification area the icon is simply not shown and minimising keeps the taskbar
// entry, so the window can never be lost; nothing is reported either way.

class TForm;
class TrayIconBinding;  // the Qt side, private to the layer

// Mouse actions on the icon, as the component names them.
enum TTrayIconMouseAction { imNone, imLeftClickUp, imLeftDoubleClick, imRightClickUp, imMiddleClickUp };

class TTrayIcon {
public:
    // The icon of `owner` (the form it restores); it shows the form's icon, or the application's.
    explicit TTrayIcon(TForm* owner);
    ~TTrayIcon();

    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // `Visible = true` adds the icon to the notification area (where there is one); reading it
    // gives what was last set, whether or not the desktop could show it.
    class VisibleProperty {
    public:
        explicit VisibleProperty(TTrayIcon& icon) : icon_(icon) {}
        VisibleProperty& operator=(bool visible) { icon_.SetVisible(visible); return *this; }
        operator bool() const { return icon_.visible_; }  // NOLINT: reads like the component's property
    private:
        TTrayIcon& icon_;
    };
    VisibleProperty Visible{*this};

    TTrayIconMouseAction RestoreOn = imLeftClickUp;
    TTrayIconMouseAction PopupMenuOn = imNone;  // there is no tray menu; kept for the stored layout

    // True while the icon is really in a notification area (visible and the desktop has one).
    bool Shown() const;

    void SetVisible(bool visible);

private:
    TForm* owner_;
    bool visible_ = false;
    TrayIconBinding* binding_ = nullptr;  // created on first show, owned
};

// Whether the desktop has a notification area: Qt's answer unless a test forced one
// (-1 asks Qt again, 0 says none, 1 says there is one).
void SetTrayAvailabilityOverride(int available);
