#pragma once
// The user's base folders of the desktop: where the settings, the desktop's file types and the
// home trash live. One reading of them for every part of the program, so that the files it
// writes and the trash it uses are those the desktop looks at.

#include <string>

// $HOME, or the home folder of the user's account when HOME is unset or empty.
std::string HomeFolder();

// $XDG_DATA_HOME, or ~/.local/share; $XDG_CONFIG_HOME, or ~/.config. A relative value of either
// variable is ignored, as desktops ignore it.
std::string XdgDataHome();
std::string XdgConfigHome();
