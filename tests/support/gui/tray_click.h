#pragma once
// Clicking the notification-area icon as a user does. Where the desktop has a notification area
// (an X server with a tray, as tests/support/gui/with_tray.sh provides), the click is a real one:
// the pointer moves onto the icon's place on the screen and the button is pressed and released
// there, through the X server (xdotool). Elsewhere (the offscreen platform) there is no icon to
// click, and the activation Qt would report for that button is delivered instead.

#include <Qt>

class QSystemTrayIcon;

// True when Qt sees a notification area. When the environment says one was provided
// (QEV_EXPECT_TRAY=1), waits for it to come up first, so a slow panel is not taken for none.
bool NotificationAreaAvailable();

// Clicks the icon with the left or the right button; false when the click could not be made (the
// icon has no place on the screen, or xdotool failed). Events are processed until the click has
// been delivered.
bool ClickTrayIcon(QSystemTrayIcon* icon, Qt::MouseButton button);
