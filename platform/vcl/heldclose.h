#pragma once
// Inside the layer only: requests to close a form's window that come while the program is busy,
// held until it is idle again. Busy means inside one of the program's event handlers (a request
// runs there to its end, with the boxes it shows) or inside a paint-only pass of an operation.
// Closing then would end the process in the middle of an operation, or before the request has
// done what its success box announced; dropping the request would lose what the user asked for.

class QWidget;

// True while a program event handler or a paint-only pass runs.
bool ProgramBusy();

// What keeps the program busy for the lifetime of a BusyScope.
enum class BusyWith { EventHandler, PaintOnlyPass };

class BusyScope {
public:
    explicit BusyScope(BusyWith what);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& depth_;
};

// Notes a close request for a form's window; one per window, however often it was asked.
void HoldCloseRequest(QWidget* formWindow);

// Once the program is idle: carries out the held requests at once, as the window system's own
// close would (the last handler has just returned, so nothing of it is cut short).
void CarryOutHeldCloseRequests();
// Once a paint-only pass outside any handler has ended: hands the held requests to the message
// loop, which delivers them when the code that runs the operation has returned.
void PostHeldCloseRequests();

// Marks a widget as a form's window, whose close requests are held while the program is busy;
// on an X server this also catches the window manager's request, which Qt would drop while a box
// is open (see heldclose.cpp).
void WatchCloseRequests(QWidget* formWindow);
