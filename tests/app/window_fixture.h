#pragma once
// The real main window under test: created as the program creates it (TApplication::CreateForm,
// with a chosen command line), every box answered and recorded by a scripted interaction, and
// driven through its real Qt controls.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/password.h"
#include "tests/support/gui/scripted_interaction.h"
#include "tests/support/scratch_dir.h"

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest();
    ~MainWindowTest() override;

    // Creates the window with `arguments` after the program's path on the command line.
    void Open(const std::vector<std::string>& arguments = {});

    void Focus(TControl* control);
    // Types UTF-8 text into a control, key by key (non-ASCII characters as single key events).
    void Type(TEdit* edit, const std::string& utf8);
    // Clicks a control with the mouse; a button must be visible to be clicked.
    void Click(TControl* control);
    void PressKey(TControl* control, int qtKey);

    // Fills the window for one request and clicks OK: password, path, modes and Deletion.
    void Request(const std::string& password, const std::string& path, bool decrypt, bool directory,
                 bool deletion);

    // The window is in its initial state: empty fields, Encrypt and File, Deletion clear, OK hidden.
    void ExpectReset() const;
    // One recorded box, exactly: type, caption, text (UTF-8) and a single OK button.
    static void ExpectBox(const BoxRequest& box, BoxType type, const std::string& caption, const std::string& text);

    ScriptedInteraction script;
    ScratchDir scratch;
    std::string startDir;
};

// Cleared of a trailing "/" for the engine and the window: ScratchDir paths end in one.
std::string WithoutSlash(const std::string& path);
