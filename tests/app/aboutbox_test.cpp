// The about item of the main window's system menu, the box it shows, and the system commands
// that must keep their usual effect through the window's message map. (Close ends the process:
// registry_exit_test runs it in a child.)

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>

#include "platform/vcl/formwidget.h"
#include "platform/vcl/trayicon.h"
#include "tests/app/window_fixture.h"
#include "tests/support/gui/tray_click.h"

namespace {

class AboutBox : public MainWindowTest {
protected:
    ~AboutBox() override { SetTrayAvailabilityOverride(-1); }

    static void SysCommand(std::uintptr_t command) {
        TMessage message{WM_SYSCOMMAND, command, 0, 0};
        PasswordDlg->Dispatch(message);
    }

    // Chooses an entry of the popup a right click on the window opens.
    static void ChooseFromPopup(const std::string& text) {
        QWidget* window = FormWidget(*PasswordDlg);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(window, &event);
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            if (!menu->isVisible()) continue;
            for (QAction* action : menu->actions())
                if (action->text().toStdString() == text) action->trigger();
            menu->hide();
        }
        QTest::qWait(20);
    }
};

// The box's five lines, blanks counted.
const std::string kAboutText = std::string(7, ' ') + "Talvorin" + std::string(11, ' ') + "\n" +
                               "\n" +
                               std::string(22, ' ') + "de\n" +
                               "\n" +
                               std::string(7, ' ') + "qev@talvorin.example";

TEST_F(AboutBox, SystemMenuEndsWithASeparatorAndTheAboutItem) {
    Open();
    const std::vector<SystemMenuItem> items = SystemMenuItems(PasswordDlg->SysMenu);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].id, SC_RESTORE);
    EXPECT_EQ(items[1].id, SC_MINIMIZE);
    EXPECT_EQ(items[2].id, SC_CLOSE);
    EXPECT_EQ(items[3].flags, MF_SEPARATOR);
    EXPECT_EQ(items[4].flags, MF_STRING);
    EXPECT_EQ(items[4].id, 401u);
    EXPECT_EQ(items[4].text, "A propos de QEV");
}

TEST_F(AboutBox, ChoosingItShowsExactlyTheAboutTextAndLeavesTheWindowAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> choose;
    };
    const Case cases[] = {
        {"WM_SYSCOMMAND 401 through Dispatch", [] { SysCommand(AboutCommandId); }},
        {"the popup's item", [] { ChooseFromPopup("A propos de QEV"); }},
    };
    Open();
    // A request half filled in: every field away from its initial state.
    Type(PasswordDlg->Password, "secret");
    Type(PasswordDlg->Edit, "/tmp/box.edf");
    Click(PasswordDlg->DecryptButton);
    Click(PasswordDlg->Directory);
    Click(PasswordDlg->Deletion);
    const AnsiString lastDir = PasswordDlg->LastDir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script.boxes.clear();
        c.choose();
        ASSERT_EQ(script.boxes.size(), 1u);
        ExpectBox(script.boxes[0], BoxType::Custom, "Talvorin (QEV)", kAboutText);

        EXPECT_EQ(PasswordDlg->Password->Text, "secret");
        EXPECT_EQ(PasswordDlg->Edit->Text, "/tmp/box.edf");
        EXPECT_TRUE(PasswordDlg->DecryptButton->Checked);
        EXPECT_FALSE(PasswordDlg->EncryptButton->Checked);
        EXPECT_TRUE(PasswordDlg->Directory->Checked);
        EXPECT_FALSE(PasswordDlg->File->Checked);
        EXPECT_TRUE(PasswordDlg->Deletion->Checked);
        EXPECT_TRUE(PasswordDlg->OKBtn->Visible);
        EXPECT_EQ(PasswordDlg->LastDir, lastDir);
        EXPECT_TRUE(FormWidget(*PasswordDlg)->isVisible());
        EXPECT_FALSE(FormWidget(*PasswordDlg)->isMinimized());
    }
}

TEST_F(AboutBox, OnlyTheWholeAboutIdShowsTheBox) {
    Open();
    // 400 is 401 with its low four bits cleared, as the window system's commands are compared.
    for (std::uintptr_t command : {std::uintptr_t{400}, std::uintptr_t{402}, std::uintptr_t{401 + 0x10}}) {
        SCOPED_TRACE(command);
        SysCommand(command);
        EXPECT_TRUE(script.boxes.empty());
    }
}

TEST_F(AboutBox, MinimiseKeepsItsEffectWithAndWithoutTheTrayIcon) {
    struct Case {
        const char* name;
        int trayAvailable;
        bool hiddenWhenMinimised;  // the taskbar entry goes only when the icon is the way back
    };
    // With a real notification area (see with_tray.sh) the icon is clicked for real.
    const Case cases[] = {
        {"with a notification area", NotificationAreaAvailable() ? -1 : 1, true},
        {"without one", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTrayAvailabilityOverride(c.trayAvailable);
        Open();
        QWidget* window = FormWidget(*PasswordDlg);
        SysCommand(SC_MINIMIZE);
        QTest::qWait(20);
        EXPECT_TRUE(window->isMinimized());
        EXPECT_EQ(window->isVisible(), !c.hiddenWhenMinimised);
        if (QSystemTrayIcon* icon = window->findChild<QSystemTrayIcon*>()) {
            EXPECT_TRUE(ClickTrayIcon(icon, Qt::LeftButton));
            EXPECT_TRUE(QTest::qWaitFor([window] { return window->isVisible(); }, 2000));
        } else {
            SysCommand(SC_RESTORE);
        }
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(script.boxes.empty());
        delete PasswordDlg;
        PasswordDlg = nullptr;
    }
}

}  // namespace
