#pragma once
// Inside the layer only: the Qt side of forms and controls, for the parts of the layer that hook a
// form's window (system menu, tray icon) and for the conversions at the Qt edge.

#include <functional>

#include <QString>

#include "platform/rtl/ansistring.h"
#include "platform/vcl/forms.h"

class QWidget;

// The top-level widget of a form.
QWidget* FormWidget(TForm& form);
// The live form whose Handle() is `handle`, or nullptr.
TForm* FormFromHandle(HWND handle);

// Windows-1252 <-> Qt's Unicode, with the "?" rule on the way in.
QString ToQString(const AnsiString& text);
AnsiString FromQString(const QString& text);

// Lets the window system draw what changed while the program keeps the thread busy: window-system
// events are handled, user input waits, and a request to close a window is held back until the
// program is idle again (it would otherwise end the process in the middle of an operation).
void ProcessPaintEvents();

// Runs a program event handler as the message loop does: an exception that leaves it is shown in
// the application's standard exception box, and the caller goes on.
void CallEventHandler(const std::function<void()>& handler);
