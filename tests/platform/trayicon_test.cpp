// The tray icon: with a notification area, minimising drops the taskbar entry and the icon's
// restore action brings the window back; without one, nothing is shown, the window is never
// hidden, and nothing is reported.

#include <gtest/gtest.h>

#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include "platform/vcl/formwidget.h"
#include "platform/vcl/trayicon.h"
#include "tests/support/gui/scripted_interaction.h"
#include "tests/support/gui/tray_click.h"

namespace {

class TrayIconTest : public ::testing::Test {
protected:
    ~TrayIconTest() override { SetTrayAvailabilityOverride(-1); }

    // Minimises as the system menu's Réduire does, and lets the window settle.
    void Minimise() {
        TMessage message{WM_SYSCOMMAND, SC_MINIMIZE, 0, 0};
        form.Dispatch(message);
        QTest::qWait(20);
    }

    QSystemTrayIcon* Icon() { return FormWidget(form)->findChild<QSystemTrayIcon*>(); }

    ScriptedInteraction script;
    TForm form{nullptr};
};

TEST_F(TrayIconTest, WithoutNotificationAreaTheWindowKeepsItsTaskbarEntry) {
    SetTrayAvailabilityOverride(0);
    form.Show();
    TTrayIcon* icon = new TTrayIcon(&form);  // owned by the form
    icon->Visible = true;
    EXPECT_TRUE(icon->Visible);
    EXPECT_FALSE(icon->Shown());
    EXPECT_EQ(Icon(), nullptr);

    Minimise();
    EXPECT_TRUE(FormWidget(form)->isMinimized());
    EXPECT_TRUE(FormWidget(form)->isVisible()) << "hidden with no icon to bring it back";
    EXPECT_TRUE(script.boxes.empty());
}

// Clicked for real where there is a notification area (see with_tray.sh); offscreen, the
// activations Qt would report are delivered instead.
TEST_F(TrayIconTest, MinimisingHidesTheWindowAndTheRestoreActionBringsItBack) {
    const bool realTray = NotificationAreaAvailable();
    SetTrayAvailabilityOverride(realTray ? -1 : 1);
    form.Show();
    TTrayIcon* icon = new TTrayIcon(&form);
    icon->Visible = true;
    ASSERT_TRUE(icon->Shown());
    ASSERT_NE(Icon(), nullptr);
    EXPECT_TRUE(Icon()->isVisible());
    EXPECT_FALSE(Icon()->icon().isNull()) << "an icon without a picture shows nothing";

    Minimise();
    QWidget* window = FormWidget(form);
    EXPECT_FALSE(window->isVisible()) << "the taskbar entry stays while the window is shown";

    ASSERT_TRUE(ClickTrayIcon(Icon(), Qt::RightButton));
    EXPECT_FALSE(window->isVisible()) << "a right click is not the restore action";
    if (!realTray) {
        emit Icon()->activated(QSystemTrayIcon::DoubleClick);
        QTest::qWait(20);
        EXPECT_FALSE(window->isVisible()) << "a double click alone is not the restore action";
    }
    ASSERT_TRUE(ClickTrayIcon(Icon(), Qt::LeftButton));
    EXPECT_TRUE(QTest::qWaitFor([window] { return window->isVisible(); }, 2000)) << "a left click restores";
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(TrayIconTest, HiddenIconNoLongerHidesTheWindow) {
    SetTrayAvailabilityOverride(1);
    form.Show();
    TTrayIcon* icon = new TTrayIcon(&form);
    icon->Visible = true;
    icon->Visible = false;
    EXPECT_FALSE(icon->Shown());
    ASSERT_NE(Icon(), nullptr);
    EXPECT_FALSE(Icon()->isVisible());
    Minimise();
    EXPECT_TRUE(FormWidget(form)->isVisible());
}

TEST_F(TrayIconTest, StoredLayoutSettings) {
    TTrayIcon icon(nullptr);
    struct Case {
        const char* property;
        const char* value;
        TTrayIconMouseAction restoreOn;
    };
    const Case cases[] = {
        {"RestoreOn", "imLeftDoubleClick", imLeftDoubleClick},
        {"RestoreOn", "imLeftClickUp", imLeftClickUp},
        {"PopupMenuOn", "imNone", imLeftClickUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + "=" + c.value);
        EXPECT_TRUE(icon.SetStoredProperty(c.property, c.value));
        EXPECT_EQ(icon.RestoreOn, c.restoreOn);
    }
    EXPECT_EQ(icon.PopupMenuOn, imNone);
    // An icon owned by no form shows nothing and fails nothing.
    SetTrayAvailabilityOverride(1);
    icon.Visible = true;
    EXPECT_FALSE(icon.Shown());
}

}  // namespace
