// Message boxes, the open-file dialog, the folder browser and the command line, as the program
// sees them through the interaction object, and the real Qt dialogs behind it.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/vcl/cmdline.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "tests/support/gui/scripted_interaction.h"
#include "tests/support/scratch_dir.h"

namespace {

// Each case scripts the answer, calls MessageDlg and then reads back the one box the script
// recorded. The expected buttons are in a fixed order: the confirmation is asked for as Cancel,
// No, Yes and must be shown as Yes, No, Cancel.
TEST(VclMessageDlg, CaptionTypeAndButtonsFollowTheClassLibrary) {
    struct Case {
        const char* name;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        BoxType boxType;
        const char* caption;
        // Serves twice: as the list the recorded box must match, and through its first entry as
        // the scripted answer, so it must not be empty.
        std::vector<BoxButton> shown;
    };
    // The custom type has no caption word of its own and falls back to this title. The title
    // belongs to the shared Application object, so a test that depends on it sets it itself.
    Application->Title = "Talvorin (QEV)";
    const Case cases[] = {
        {"error", mtError, {mbOK}, BoxType::Error, "Erreur", {BoxButton::OK}},
        {"information", mtInformation, {mbOK}, BoxType::Information, "Information", {BoxButton::OK}},
        {"confirmation, given out of order", mtConfirmation, {mbCancel, mbNo, mbYes}, BoxType::Confirmation,
         "Confirmation", {BoxButton::Yes, BoxButton::No, BoxButton::Cancel}},
        {"warning", mtWarning, TMsgDlgButtons() << mbYes << mbNo, BoxType::Warning, "Avertissement",
         {BoxButton::Yes, BoxButton::No}},
        {"custom takes the title", mtCustom, {mbOK}, BoxType::Custom, "Talvorin (QEV)", {BoxButton::OK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case keeps boxes[0] the box of that case. Sharing one across the
        // loop would make the size check below fail from the second case on.
        ScriptedInteraction script;
        script.AnswerBox(c.shown.front());
        MessageDlg("[05] QEV ne peut effacer \xE9", c.type, c.buttons, 0);
        // ASSERT rather than EXPECT, because the lines below index boxes[0], which does not exist
        // if no box was recorded.
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].type, c.boxType);
        EXPECT_EQ(script.boxes[0].caption, c.caption);
        EXPECT_EQ(script.boxes[0].text, "[05] QEV ne peut effacer \xC3\xA9");  // shown as UTF-8
        EXPECT_EQ(script.boxes[0].buttons, c.shown);
    }
}

// The box offers Yes, No and Cancel, yet OK and None are scripted too: what is tested is the
// mapping from answer to result, whatever buttons were asked for. None gives mrCancel, so a caller
// cannot tell it from a press of Cancel.
TEST(VclMessageDlg, ReturnsTheModalResultOfTheAnswer) {
    const struct {
        BoxButton answer;
        int result;
    } cases[] = {
        {BoxButton::Yes, mrYes}, {BoxButton::No, mrNo}, {BoxButton::OK, mrOk},
        {BoxButton::Cancel, mrCancel}, {BoxButton::None, mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BoxButtonName(c.answer));
        ScriptedInteraction script;
        script.AnswerBox(c.answer);
        EXPECT_EQ(MessageDlg("?", mtConfirmation, {mbYes, mbNo, mbCancel}, 0), c.result);
    }
}

// Both calls return nothing, so no answer is scripted and only the records count. They are kept in
// call order: boxes[0] is the message, boxes[1] the exception. Both carry the title as caption and
// differ in their type.
TEST(VclMessageDlg, ShowMessageAndShowExceptionUseTheApplicationTitle) {
    ScriptedInteraction script;
    Application->Title = "Talvorin (QEV)";
    ShowMessage("hello");
    Application->ShowException(Exception("gone wrong"));
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.boxes[0].type, BoxType::Custom);
    EXPECT_EQ(script.boxes[0].caption, "Talvorin (QEV)");
    EXPECT_EQ(script.boxes[0].buttons, std::vector<BoxButton>{BoxButton::OK});
    EXPECT_EQ(script.boxes[1].type, BoxType::Exception);
    EXPECT_EQ(script.boxes[1].caption, "Talvorin (QEV)");
    EXPECT_EQ(script.boxes[1].text, "gone wrong");
}

// Gives an empty string when getcwd fails. The result has no trailing slash, unlike
// ScratchDir::Path(), which matters when the two are compared.
std::string CurrentDir() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// One dialog object is executed twice, first cancelled and then answered, to show that the working
// directory moves only with a chosen file. The file name has an accent so that the conversion to
// Windows-1252 is covered as well.
TEST(VclOpenDialog, ChoosingAFileMovesTheCurrentDirectoryToItsFolder) {
    const std::string before = CurrentDir();
    ScratchDir dir;
    WriteFileBytes(dir / "caf\xC3\xA9.txt", "x");
    ScriptedInteraction script;
    TOpenDialog dialog(nullptr);
    dialog.InitialDir = "/tmp";
    dialog.DefaultExt = "*.e?f";
    dialog.Filter = "Tous les fichiers chiffr\xE9s | *.e?f";

    // An empty path is how the script expresses a cancel. Execute must then return false and leave
    // the working directory where it was.
    script.AnswerOpenFile("");  // cancelled
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(CurrentDir(), before);

    script.AnswerOpenFile(dir / "caf\xC3\xA9.txt");
    ASSERT_TRUE(dialog.Execute());
    // The two UTF-8 bytes C3 A9 of the scripted path come back as the single Windows-1252 byte E9,
    // so FileName is one byte shorter than the name on disk.
    EXPECT_EQ(dialog.FileName, AnsiString(dir.Path() + "caf\xE9.txt"));
    // getcwd leaves out the final slash that Path() has, so it is added before comparing.
    EXPECT_EQ(CurrentDir() + "/", dir.Path());
    // The cancelled run is recorded as well, which makes openRequests[1] the request of the second
    // Execute.
    ASSERT_EQ(script.openRequests.size(), 2u);
    // The test sets no title, so this is the dialog's own default. The other fields are passed on
    // as set, apart from the filter's change to UTF-8.
    EXPECT_EQ(script.openRequests[1].title, "Ouvrir");
    EXPECT_EQ(script.openRequests[1].initialDir, "/tmp");
    EXPECT_EQ(script.openRequests[1].defaultExt, "*.e?f");
    EXPECT_EQ(script.openRequests[1].filter, "Tous les fichiers chiffr\xC3\xA9s | *.e?f");
    // The working directory belongs to the whole process. Without this step later tests would
    // start in the scratch folder, and relative paths would resolve there.
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(VclSelectDirectory, PassesTitleAndRootAndLeavesTheCurrentDirectory) {
    const std::string before = CurrentDir();
    ScriptedInteraction script;
    // A recognisable starting value shows that a cancelled call does not write to its output
    // argument. An empty string could not tell untouched from cleared.
    AnsiString chosen = "kept";
    script.AnswerSelectDirectory("");
    EXPECT_FALSE(SelectDirectory("Choisissez un r\xE9pertoire", L"/", chosen));
    EXPECT_EQ(chosen, "kept");
    script.AnswerSelectDirectory("/tmp/r\xC3\xA9p");
    EXPECT_TRUE(SelectDirectory("Choisissez un r\xE9pertoire", L"/", chosen));
    // The answer is scripted in UTF-8 and handed to the program in Windows-1252, the reverse of
    // the caption, which goes in as E9 and is recorded as C3 A9.
    EXPECT_EQ(chosen, "/tmp/r\xE9p");
    ASSERT_EQ(script.directoryRequests.size(), 2u);
    EXPECT_EQ(script.directoryRequests[0].caption, "Choisissez un r\xC3\xA9pertoire");
    EXPECT_EQ(script.directoryRequests[0].root, "/");
    // Unlike the open-file dialog, choosing a folder has no effect on the working directory, so
    // there is nothing to restore here.
    EXPECT_EQ(CurrentDir(), before);
}

// The count leaves out argv[0] and ends before the first empty string, even when more arguments
// follow. For qev, /tmp/a.eff, an empty string and x it is 1, and x is not counted.
TEST(VclCommandLine, CountStopsAtTheFirstEmptyArgument) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        int count;
        const char* first;
    };
    const Case cases[] = {
        {"no argument", {"qev"}, 0, ""},
        {"one", {"qev", "/tmp/a.eff"}, 1, "/tmp/a.eff"},
        {"empty first", {"qev", "", "/tmp/a.eff"}, 0, ""},
        {"empty second", {"qev", "/tmp/a.eff", "", "x"}, 1, "/tmp/a.eff"},
        {"UTF-8 converted", {"qev", "/tmp/r\xC3\xA9p.edf"}, 1, "/tmp/r\xE9p.edf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is const while argv holds char pointers, so the arguments are copied into
        // writable strings. storage must not grow once its pointers have been taken, or they would
        // dangle.
        std::vector<std::string> storage = c.argv;
        std::vector<char*> argv;
        for (std::string& a : storage) argv.push_back(a.data());
        SetCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(ParamCount(), c.count);
        EXPECT_EQ(ParamStr(1), AnsiString(c.first));
        // The program's own file as a full path, not argv[0] as typed: the stored open command
        // must start the program from anywhere.
        EXPECT_EQ(ParamStr(0), AnsiString(std::filesystem::read_symlink("/proc/self/exe").string()));
        // Asking for the first position past the count gives an empty string instead of failing.
        // With a count of 0 this is ParamStr(1), with a count of 1 ParamStr(2).
        EXPECT_EQ(ParamStr(c.count + 1), "");
    }
    // The arguments set in the loop lived in vectors that are gone by now. An empty command line
    // also keeps them from reaching later tests.
    SetCommandLine(0, nullptr);
}

}  // namespace

// The real Qt dialogs behind the default interaction: each test acts on the modal dialog from
// inside its own loop, and a watchdog rejects a dialog still open after a few seconds, so a wrong
// step fails instead of hanging.
namespace {

// A dialog call blocks in its own event loop, so a test registers its action with WhenShown first
// and then opens the dialog. Both timers fire inside that loop: one runs the action, the other
// ends a dialog that nothing closed.
class RealDialogs : public ::testing::Test {
protected:
    RealDialogs() {
        // Passing nullptr selects the default interaction, which opens real Qt dialogs. The one it
        // replaces is kept and put back by the destructor, so tests that script their answers are
        // not affected.
        previous_ = SetInteraction(nullptr);
        Application->Title = "Talvorin (QEV)";
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            // The timer repeats and is not restarted for each dialog, so a tick rejects whichever
            // modal dialog is open at that moment. A tick that finds none does nothing.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                watchdogFired = true;
                dialog->reject();
            }
        });
        watchdog_.start(5000);
    }
    ~RealDialogs() override {
        SetInteraction(previous_);
        // Rejecting the dialog only lets the blocked call return; the failure is reported here. It
        // has to be an EXPECT, since the ASSERT macros cannot be used in a destructor.
        EXPECT_FALSE(watchdogFired) << "a dialog was left open";
    }

    // Runs `act` on the next modal dialog of type T, once it is shown.
    template <class T>
    void WhenShown(std::function<void(T*)> act) {
        // Drops the action of the previous call. Otherwise it would run again on the next dialog,
        // with references to local variables that may be gone.
        poll_.disconnect();
        QObject::connect(&poll_, &QTimer::timeout, [this, act] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            // Stopped before the action runs, so that events processed during the action cannot
            // start it a second time.
            poll_.stop();
            act(dialog);
        });
        poll_.start(10);
    }

    bool watchdogFired = false;

private:
    Interaction* previous_;
    QTimer watchdog_;
    QTimer poll_;
};

TEST_F(RealDialogs, MessageBoxesShowTheirCaptionIconAndFrenchButtons) {
    struct Case {
        const char* name;
        std::function<int()> show;
        const char* caption;
        QMessageBox::Icon icon;
        // Sorted because the order in which a box lists its buttons is not what is tested. The
        // mnemonic ampersand sorts before letters, hence &Non, &Oui, Annuler.
        std::vector<std::string> buttons;  // sorted
        const char* click;
        int result;  // of MessageDlg; 0 for the boxes that return nothing
    };
    const Case cases[] = {
        {"error", [] { return MessageDlg("[09] \xE9", mtError, {mbOK}, 0); }, "Erreur", QMessageBox::Critical,
         {"OK"}, "OK", mrOk},
        {"information", [] { return MessageDlg("[09] \xE9", mtInformation, {mbOK}, 0); }, "Information",
         QMessageBox::Information, {"OK"}, "OK", mrOk},
        {"confirmation", [] { return MessageDlg("[09] \xE9", mtConfirmation, {mbYes, mbNo, mbCancel}, 0); },
         "Confirmation", QMessageBox::Question, {"&Non", "&Oui", "Annuler"}, "&Non", mrNo},
        {"ShowMessage", [] { ShowMessage("[09] \xE9"); return 0; }, "Talvorin (QEV)", QMessageBox::NoIcon,
         {"OK"}, "OK", 0},
        {"exception box", [] { Application->ShowException(Exception("[09] \xE9")); return 0; }, "Talvorin (QEV)",
         QMessageBox::Critical, {"OK"}, "OK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        std::vector<std::string> buttons;
        // The references stay valid because the action runs inside c.show(), while these locals
        // are still in scope.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            caption = box->windowTitle().toStdString();
            text = box->text().toStdString();
            icon = box->icon();
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                buttons.push_back(button->text().toStdString());
                if (button->text().toStdString() == c.click) chosen = button;
            }
            // Clicked after the loop, once every button text has been collected. If no text
            // matches, the box stays open until the watchdog rejects it and the test fails.
            if (chosen != nullptr) chosen->click();
        });
        EXPECT_EQ(c.show(), c.result);
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(text, "[09] \xC3\xA9");
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, c.buttons);
    }
}

TEST_F(RealDialogs, TheFileDialogOpensInItsFolderWithTheFilterAndReturnsTheChosenFile) {
    const std::string before = CurrentDir();
    ScratchDir dir;
    WriteFileBytes(dir / "a.eff", "x");
    struct Case {
        const char* name;
        const char* filter;  // Windows-1252
        const char* shown;   // UTF-8
        bool choose;
    };
    // The bar and the blanks around it disappear: a description followed by a pattern is shown as
    // the description with the pattern in parentheses. A description without a pattern gets (*).
    const Case cases[] = {
        {"encrypted files, chosen", "Tous les fichiers chiffr\xE9s | *.e?f", "Tous les fichiers chiffr\xC3\xA9s (*.e?f)", true},
        {"a description alone lists every file, cancelled", "Tous les fichiers", "Tous les fichiers (*)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOpenDialog dialog(nullptr);
        dialog.InitialDir = AnsiString(dir.Path());
        dialog.Filter = c.filter;
        std::string title, folder;
        QStringList filters;
        WhenShown<QFileDialog>([&](QFileDialog* shown) {
            title = shown->windowTitle().toStdString();
            folder = shown->directory().absolutePath().toStdString() + "/";
            filters = shown->nameFilters();
            if (c.choose) {
                shown->selectFile(QString::fromStdString(dir / "a.eff"));
                // accept is protected in QFileDialog but public in QDialog, hence the cast. The
                // call is virtual, so QFileDialog's own version still runs.
                static_cast<QDialog*>(shown)->accept();  // the file dialog checks the selection
            } else {
                shown->reject();
            }
        });
        EXPECT_EQ(dialog.Execute(), c.choose);
        EXPECT_EQ(title, "Ouvrir");
        EXPECT_EQ(folder, dir.Path());
        EXPECT_EQ(filters, QStringList{QString::fromUtf8(c.shown)});
        if (c.choose) {
            EXPECT_EQ(dialog.FileName, AnsiString(dir / "a.eff"));
        }
    }
    // The first case chose a file, which moved the process into the scratch folder, so the
    // starting directory is restored.
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(RealDialogs, TheFolderBrowserIsTitledAndOffersFoldersOnly) {
    ScratchDir dir;
    // The folder has to exist, because a dialog in Directory mode accepts only an existing one.
    // Its accented name also checks the conversion of the result below.
    ASSERT_EQ(mkdir((dir / "r\xC3\xA9p").c_str(), 0755), 0);
    std::string title;
    bool foldersOnly = false;
    WhenShown<QFileDialog>([&](QFileDialog* shown) {
        title = shown->windowTitle().toStdString();
        foldersOnly = shown->fileMode() == QFileDialog::Directory;
        shown->selectFile(QString::fromStdString(dir / "r\xC3\xA9p"));
        static_cast<QDialog*>(shown)->accept();
    });
    AnsiString chosen;
    EXPECT_TRUE(SelectDirectory("Choisissez un r\xE9pertoire", L"/", chosen));
    EXPECT_EQ(title, "Choisissez un r\xC3\xA9pertoire");
    EXPECT_TRUE(foldersOnly);
    EXPECT_EQ(chosen, AnsiString(dir.Path() + "r\xE9p"));
}

// Qt's own texts of the dialogs (labels and buttons) come from Qt's French translation, which the
// application object installs whatever the user's locale.
TEST_F(RealDialogs, TheFileDialogAndTheFolderBrowserSpeakFrench) {
    Application->Initialize();
    ScratchDir dir;
    struct Case {
        const char* name;
        std::function<void()> show;
        std::vector<std::string> texts;  // the visible labels and buttons, sorted
    };
    const Case cases[] = {
        {"file dialog",
         [&dir] {
             TOpenDialog dialog(nullptr);
             dialog.InitialDir = AnsiString(dir.Path());
             dialog.Filter = "Tous les fichiers";
             EXPECT_FALSE(dialog.Execute());
         },
         {"&Nom de fichier :", "&Ouvrir", "Annuler", "Fichiers de type :", "Voir dans :"}},
        {"folder browser",
         [&dir] {
             AnsiString chosen;
             // Widened byte by byte, which is exact as long as the path is plain ASCII.
             const std::string root = dir.Path();
             EXPECT_FALSE(SelectDirectory("Choisissez un r\xE9pertoire", std::wstring(root.begin(), root.end()), chosen));
         },
         {"&Choisir", "Annuler", "Dossier :", "Fichiers de type :", "Voir dans :"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        WhenShown<QFileDialog>([&](QFileDialog* shown) {
            // The dialog also holds widgets that are not on display, so only visible ones count.
            // Searching for QPushButton below leaves out the tool buttons of the navigation bar.
            for (const QLabel* label : shown->findChildren<QLabel*>())
                if (label->isVisible()) texts.push_back(label->text().toStdString());
            for (const QAbstractButton* button : shown->findChildren<QPushButton*>())
                if (button->isVisible()) texts.push_back(button->text().toStdString());
            shown->reject();
        });
        c.show();
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, c.texts);
    }
}

}  // namespace
