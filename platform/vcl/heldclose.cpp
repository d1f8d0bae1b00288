/*
 * Holds close requests for form windows while the program is busy and delivers them once it is
 * idle. Two depth counters, raised and lowered by BusyScope, decide what counts as busy. A native
 * xcb event filter adds requests to one shared list, which is later emptied either by sending
 * close events at once or by posting them to the event loop. The filter holds requests only for
 * widgets that WatchCloseRequests has marked.
 */
#include "platform/vcl/heldclose.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

// Counters rather than flags, because scopes nest: a paint-only pass inside a handler gives 1 and
// 1, and the program is idle only when both are back at 0.
int g_handlerDepth = 0;
int g_paintOnlyDepth = 0;
// A QPointer turns null when its widget is destroyed, so a form may go away while its request
// waits.
std::vector<QPointer<QWidget>> g_held;

constexpr const char* kFormWindowProperty = "qevFormWindow";

// Swapping empties the shared list before any close is delivered, so a request held during
// delivery goes into a fresh list and cannot upset the caller's loop.
std::vector<QPointer<QWidget>> TakeHeld() {
    std::vector<QPointer<QWidget>> held;
    held.swap(g_held);
    return held;
}

// An X window manager asks a window to close with a WM_DELETE_WINDOW client message. Qt counts
// it as user input, so an operation's paint-only passes leave it queued, and the first full pass
// of the event loop afterwards is the success box's, where Qt drops a close for a window that a
// box blocks. The message is taken here, before Qt sees it, whenever the program is busy.
class XcbCloseFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (!ProgramBusy() || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client, so it is masked off before the
        // comparison: 0xA1 becomes 0x21, which is XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->format != 32 || !IsDeleteWindow(*client)) return false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->internalWinId() != client->window || !widget->property(kFormWindowProperty).toBool()) continue;
            HoldCloseRequest(widget);
            return true;
        }
        return false;
    }

private:
    bool IsDeleteWindow(const xcb_client_message_event_t& client) {
        if (protocols_ == XCB_ATOM_NONE) {
            auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
            if (x11 == nullptr || x11->connection() == nullptr) return false;
            protocols_ = Atom(x11->connection(), "WM_PROTOCOLS");
            deleteWindow_ = Atom(x11->connection(), "WM_DELETE_WINDOW");
        }
        return protocols_ != XCB_ATOM_NONE && client.type == protocols_ && client.data.data32[0] == deleteWindow_;
    }

    static xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
};

}  // namespace

bool ProgramBusy() {
    return g_handlerDepth > 0 || g_paintOnlyDepth > 0;
}

BusyScope::BusyScope(BusyWith what)
    : depth_(what == BusyWith::EventHandler ? g_handlerDepth : g_paintOnlyDepth) {
    ++depth_;
}

BusyScope::~BusyScope() { --depth_; }

void HoldCloseRequest(QWidget* formWindow) {
    const auto same = [formWindow](const QPointer<QWidget>& held) { return held.data() == formWindow; };
    if (std::none_of(g_held.begin(), g_held.end(), same)) g_held.emplace_back(formWindow);
}

void CarryOutHeldCloseRequests() {
    if (ProgramBusy()) return;
    for (const QPointer<QWidget>& widget : TakeHeld()) {
        if (widget.isNull()) continue;
        // sendEvent runs the close before returning and does not take ownership, so a stack event
        // will do; postEvent below owns its event and needs one from the heap.
        QCloseEvent close;
        QCoreApplication::sendEvent(widget, &close);
    }
}

void PostHeldCloseRequests() {
    if (ProgramBusy()) return;
    for (const QPointer<QWidget>& widget : TakeHeld())
        if (!widget.isNull()) QCoreApplication::postEvent(widget, new QCloseEvent());
}

void WatchCloseRequests(QWidget* formWindow) {
    formWindow->setProperty(kFormWindowProperty, true);
    static bool installed = false;
    // The widget is already marked at this point, so later forms are covered by the one filter
    // even though they return here.
    if (installed || qApp == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) return;
    installed = true;
    static XcbCloseFilter filter;
    qApp->installNativeEventFilter(&filter);
}
