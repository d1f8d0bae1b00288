// The system menu of a form: its standard commands and appended items, the popup a right click or
// Alt+Space opens, and the WM_SYSCOMMAND each item sends through the form's Dispatch.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/formwidget.h"
#include "platform/vcl/systemmenu.h"

namespace {

// A plain form whose message map records the system commands and then does the usual.
class RecordingForm : public TForm {
public:
    RecordingForm() : TForm(nullptr) {}
    void Dispatch(TMessage& message) override {
        if (message.Msg == WM_SYSCOMMAND) commands.push_back(message.WParam);
        TForm::Dispatch(message);
    }
    std::vector<std::uintptr_t> commands;
};

// The popup currently open on the form, or null.
QMenu* OpenPopup(QWidget* form) {
    for (QMenu* menu : form->findChildren<QMenu*>())
        if (menu->isVisible()) return menu;
    return nullptr;
}

void RightClick(QWidget* widget) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget, &event);
}

std::vector<std::string> Texts(QMenu* menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

TEST(SystemMenu, StartsWithTheStandardCommandsAndAppendsAtTheEnd) {
    RecordingForm form;
    HMENU menu = GetSystemMenu(form.Handle(), false);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetSystemMenu(form.Handle(), false), menu) << "one menu per form";
    EXPECT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenuA(menu, MF_STRING, 401, "A propos de QEV"));

    struct Expected {
        unsigned flags;
        std::uintptr_t id;
        const char* text;
    };
    const Expected expected[] = {
        {MF_STRING, SC_RESTORE, "Restaurer"},
        {MF_STRING, SC_MINIMIZE, "R\xE9" "duire"},
        {MF_STRING, SC_CLOSE, "Fermer"},
        {MF_SEPARATOR, 0, ""},
        {MF_STRING, 401, "A propos de QEV"},
    };
    const std::vector<SystemMenuItem> items = SystemMenuItems(menu);
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(items[i].flags, expected[i].flags);
        EXPECT_EQ(items[i].id, expected[i].id);
        EXPECT_EQ(items[i].text, expected[i].text);
    }

    // Reverting gives the standard menu back and no handle.
    EXPECT_EQ(GetSystemMenu(form.Handle(), true), nullptr);
    EXPECT_EQ(SystemMenuItems(menu).size(), 3u);
}

TEST(SystemMenu, HandlesThatNameNoLiveFormOrMenu) {
    EXPECT_EQ(GetSystemMenu(nullptr, false), nullptr);
    EXPECT_FALSE(AppendMenuA(nullptr, MF_STRING, 1, "x"));
    HMENU stale;
    {
        RecordingForm form;
        stale = GetSystemMenu(form.Handle(), false);
        ASSERT_NE(stale, nullptr);
    }
    // The menu went with its window; a later form at the same address gets a fresh one.
    EXPECT_FALSE(AppendMenuA(stale, MF_STRING, 1, "x"));
    EXPECT_TRUE(SystemMenuItems(stale).empty());
}

TEST(SystemMenu, EachItemOfThePopupSendsItsCommandThroughDispatch) {
    RecordingForm form;
    form.Show();
    QWidget* widget = FormWidget(form);
    HMENU menu = GetSystemMenu(form.Handle(), false);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, 401, "A propos de QEV");

    struct Case {
        int action;  // index among the popup's entries, separator included
        std::uintptr_t command;
    };
    const Case cases[] = {{4, 401}, {1, SC_MINIMIZE}, {0, SC_RESTORE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RightClick(widget);
        QMenu* popup = OpenPopup(widget);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(Texts(popup), (std::vector<std::string>{"Restaurer", "R\xC3\xA9" "duire", "Fermer", "-",
                                                          "A propos de QEV"}));
        form.commands.clear();
        popup->actions()[c.action]->trigger();
        popup->hide();
        EXPECT_TRUE(form.commands.empty()) << "sent once the popup is gone, not from inside it";
        QTest::qWait(20);
        EXPECT_EQ(form.commands, std::vector<std::uintptr_t>{c.command});
        // The usual handling came after: Réduire minimised the window, Restaurer restored it.
        if (c.command == SC_MINIMIZE) {
            EXPECT_TRUE(widget->isMinimized());
        }
        if (c.command == SC_RESTORE) {
            EXPECT_FALSE(widget->isMinimized());
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget->findChildren<QMenu*>().isEmpty()) << "each popup is deleted once done";
}

TEST(SystemMenu, AltSpaceOpensThePopup) {
    RecordingForm form;
    form.Show();
    QWidget* widget = FormWidget(form);
    ASSERT_NE(GetSystemMenu(form.Handle(), false), nullptr);
    QApplication::setActiveWindow(widget);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Space, Qt::AltModifier);
    QMenu* popup = OpenPopup(widget);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Texts(popup).size(), 3u);
    popup->hide();
}

}  // namespace
