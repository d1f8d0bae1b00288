#include "platform/vcl/systemmenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <map>

#include "platform/vcl/formwidget.h"

namespace {

// One form's menu. It lives as a child of the form's widget, so it goes with the window and a
// later form at the same address never inherits it.
class SystemMenu : public QObject {
public:
    SystemMenu(HWND window, QWidget* widget);
    ~SystemMenu() override;

    void Reset();
    void Popup(const QPoint& at);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::vector<SystemMenuItem> items;

private:
    void Send(std::uintptr_t id);

    HWND window_;
    QPointer<QWidget> widget_;
};

std::map<HWND, SystemMenu*>& Menus() {
    static std::map<HWND, SystemMenu*> menus;
    return menus;
}

SystemMenu* Live(HMENU menu) {
    for (const auto& [window, live] : Menus())
        if (reinterpret_cast<HMENU>(live) == menu) return live;
    return nullptr;
}

SystemMenu::SystemMenu(HWND window, QWidget* widget) : QObject(widget), window_(window), widget_(widget) {
    Reset();
    widget->installEventFilter(this);
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), widget);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this, [this] {
        if (widget_) Popup(widget_->mapToGlobal(QPoint(0, 0)));
    });
    Menus()[window] = this;
}

SystemMenu::~SystemMenu() {
    auto found = Menus().find(window_);
    if (found != Menus().end() && found->second == this) Menus().erase(found);
}

void SystemMenu::Reset() {
    items = {
        {MF_STRING, SC_RESTORE, "Restaurer"},
        {MF_STRING, SC_MINIMIZE, "R\xE9" "duire"},
        {MF_STRING, SC_CLOSE, "Fermer"},
    };
}

bool SystemMenu::eventFilter(QObject* watched, QEvent* event) {
    // Only a right click that no child took (their own context menus come first) reaches the form.
    if (watched == widget_ && event->type() == QEvent::ContextMenu) {
        Popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return false;
}

void SystemMenu::Popup(const QPoint& at) {
    if (!widget_) return;
    auto* menu = new QMenu(widget_);
    menu->setObjectName("SystemMenu");
    // A chosen item hides the menu rather than closing it; either way this popup is done.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    for (const SystemMenuItem& item : items) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        const std::uintptr_t id = item.id;
        QAction* action = menu->addAction(ToQString(item.text));
        // Queued: the popup closes first, then the form sees the command outside the menu's loop.
        QObject::connect(action, &QAction::triggered, this, [this, id] {
            QTimer::singleShot(0, this, [this, id] { Send(id); });
        });
    }
    menu->popup(at);
}

void SystemMenu::Send(std::uintptr_t id) {
    TForm* form = FormFromHandle(window_);
    if (!form) return;
    TMessage message{WM_SYSCOMMAND, id, 0, 0};
    CallEventHandler([form, &message] { form->Dispatch(message); });
}

}  // namespace

HMENU GetSystemMenu(HWND window, bool revert) {
    SystemMenu* menu = nullptr;
    auto found = Menus().find(window);
    if (found != Menus().end()) {
        menu = found->second;
    } else {
        TForm* form = FormFromHandle(window);
        QWidget* widget = form ? FormWidget(*form) : nullptr;
        if (!widget) return nullptr;
        menu = new SystemMenu(window, widget);
    }
    if (revert) {
        menu->Reset();
        return nullptr;
    }
    return reinterpret_cast<HMENU>(menu);
}

bool AppendMenuA(HMENU handle, unsigned flags, std::uintptr_t id, const char* text) {
    SystemMenu* menu = Live(handle);
    if (!menu) return false;
    if (flags & MF_SEPARATOR) menu->items.push_back({MF_SEPARATOR, 0, AnsiString()});
    else menu->items.push_back({flags, id, AnsiString(text)});
    return true;
}

std::vector<SystemMenuItem> SystemMenuItems(HMENU handle) {
    SystemMenu* menu = Live(handle);
    return menu ? menu->items : std::vector<SystemMenuItem>();
}
