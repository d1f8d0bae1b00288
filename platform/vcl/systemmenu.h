#pragma once
// The system menu of a form: the layer keeps one per form and opens it as a popup on a right click
// on the form or on Alt+Space. It starts with the standard commands "Restaurer", "Réduire" and
// "Fermer", which send WM_SYSCOMMAND with SC_RESTORE, SC_MINIMIZE and SC_CLOSE through the form's
// Dispatch; items appended with AppendMenuA send their own id the same way. The message is sent
// once the popup has closed, so a handler may open a modal box of its own.

#include <cstdint>
#include <vector>

#include "platform/rtl/ansistring.h"
#include "platform/vcl/forms.h"

struct HMENU__;
using HMENU = HMENU__*;

inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

// (window, false): the window's own, modifiable system menu, created with the standard commands
// the first time it is asked for; null when the handle names no live form. (window, true): the
// menu is reset to the standard commands and null is returned.
HMENU GetSystemMenu(HWND window, bool revert);

// Appends one item at the end of the menu: MF_SEPARATOR (id and text unused) or MF_STRING with
// its command id and its text (Windows-1252; "&" marks the mnemonic). False for a null menu.
bool AppendMenuA(HMENU menu, unsigned flags, std::uintptr_t id, const char* text);

// What the menu holds, in order (separators have an empty text).
struct SystemMenuItem {
    unsigned flags;
    std::uintptr_t id;
    AnsiString text;
};
std::vector<SystemMenuItem> SystemMenuItems(HMENU menu);
