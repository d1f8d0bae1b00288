// The real main window: its layout and French captions, the command-line pre-selection, when OK
// shows, Enter and Escape, the file and folder selection, and the end of the process.

#include <unistd.h>

#include <climits>
#include <functional>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "app/winmain.h"

#include "platform/rtl/cp1252.h"
#include "platform/vcl/cmdline.h"
#include "platform/vcl/formwidget.h"
#include "tests/app/window_fixture.h"
#include "tests/support/child_process.h"

namespace {

// Adds nothing to the fixture; it gives the tests below their suite name.
class MainWindow : public MainWindowTest {};

// WinMain blocks until its message loop ends, so the checks that need a live window are made from
// a timer callback, stored in locals, and asserted after WinMain has returned.
TEST_F(MainWindow, WinMainTitlesTheProgramShowsItsWindowAndReturnsZeroWhenTheLoopEnds) {
    char program[] = "qev";
    char* argv[] = {program, nullptr};
    SetCommandLine(1, argv);
    // A different title beforehand, so that the later check can pass only if WinMain sets the
    // title itself.
    Application->Title = "untitled";
    AnsiString titleInLoop;
    bool mainWindowShown = false;
    AnsiString captionInLoop;
    // Runs inside the message loop WinMain started, then ends it (the window's first paint runs
    // timers too, before the loop starts; an exit then would be lost). The loop is left directly:
    // a quit would close the window first, and closing it ends the process.
    QTimer loop;
    // The callback may fire several times at loop level 0 and returns without effect. The first
    // call inside a running loop stops the timer, so the values are recorded once. The null checks
    // keep a missing window a failed expectation instead of a crash.
    QObject::connect(&loop, &QTimer::timeout, [&] {
        if (QThread::currentThread()->loopLevel() == 0) return;
        loop.stop();
        titleInLoop = Application->Title;
        mainWindowShown = PasswordDlg != nullptr && Application->MainForm() == PasswordDlg && PasswordDlg->Visible;
        if (PasswordDlg != nullptr) captionInLoop = PasswordDlg->Caption;
        QCoreApplication::exit(0);
    });
    // Started before WinMain because nothing after that call runs until the loop is over. An
    // interval of 0 fires as soon as Qt processes timers.
    loop.start(0);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(titleInLoop, "Talvorin (QEV)");
    EXPECT_TRUE(mainWindowShown);
    EXPECT_EQ(captionInLoop, CaptionParts[0] + CaptionParts[1] + CaptionParts[2]);
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(MainWindow, OpensWithItsFrenchCaptionsLayoutAndInitialState) {
    Open();
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(PasswordDlg->Caption, CaptionParts[0] + CaptionParts[1] + CaptionParts[2]);
    // Checks what Qt displays, not only the Caption property. The third caption part is converted
    // because Qt returns UTF-8 here.
    EXPECT_EQ(FormWidget(*PasswordDlg)->windowTitle().toStdString(),
              "Talvorin (QEV) - Version 1.5" + AnsiToUtf8(CaptionParts[2]));
    EXPECT_EQ(PasswordDlg->Width, 607);
    EXPECT_EQ(PasswordDlg->Height, 233);
    // Centred on the screen, with system menu, minimise and help buttons but no maximise button.
    QWidget* window = FormWidget(*PasswordDlg);
    const QRect screen = window->screen()->availableGeometry();
    // Integer division rounds the margins down: on an available area of 1920 by 1080 at 0,0 the
    // window stands at 656,423. The available area leaves out space reserved by the desktop, and
    // its origin need not be 0,0.
    EXPECT_EQ(window->pos(), QPoint(screen.x() + (screen.width() - 607) / 2, screen.y() + (screen.height() - 233) / 2));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    const struct {
        TControl* control;
        const char* caption;  // UTF-8
    } captions[] = {
        {PasswordDlg->Label1, "Entrez un mot de passe (non stocké)"},
        {PasswordDlg->Label2, "Choisissez un fichier"},
        {PasswordDlg->EncryptButton, "Chiffrer"},
        {PasswordDlg->DecryptButton, "Déchiffrer"},
        {PasswordDlg->SelectButton, "Choisir"},
        {PasswordDlg->CancelBtn, "Annuler"},
        {PasswordDlg->Deletion, "Effacement du fichier original"},
        {PasswordDlg->File, "Fichier"},
        {PasswordDlg->Directory, "Répertoire"},
        {PasswordDlg->Quit, "Quitter"},
        {PasswordDlg->OKBtn, "OK"},
    };
    // Captions are held in the ANSI code page, so they are converted before being compared with
    // the UTF-8 literals. The trace names the caption that failed.
    for (const auto& c : captions) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(AnsiToUtf8(c.control->Caption), c.caption);
    }
    // The property could be right while the widget shows something else, so one accented label is
    // also read from Qt. The cast relies on Label1 being backed by a QLabel.
    EXPECT_EQ(static_cast<QLabel*>(PasswordDlg->Label1->Widget())->text().toStdString(),
              "Entrez un mot de passe (non stocké)");

    // Places from the stored layout; File and Directory sit in their box, the others in the window.
    EXPECT_EQ(PasswordDlg->Password->Left, 33);
    EXPECT_EQ(PasswordDlg->Password->Top, 70);
    EXPECT_EQ(PasswordDlg->Password->Width, 449);
    EXPECT_EQ(PasswordDlg->Directory->Left, 167);
    EXPECT_EQ(PasswordDlg->Directory->Parent.Get(), PasswordDlg->GroupBox2);
    EXPECT_EQ(PasswordDlg->EncryptButton->Parent.Get(), PasswordDlg);
    EXPECT_EQ(PasswordDlg->Password->PasswordChar, '*');
    EXPECT_TRUE(PasswordDlg->OKBtn->Default);
    EXPECT_FALSE(PasswordDlg->CancelBtn->Cancel);
    EXPECT_TRUE(PasswordDlg->QEVTrayIcon->Visible);
    ExpectReset();
}

// Compares the geometry of the Qt widgets with a table, then follows Qt's own focus chain, since
// correct TabOrder values alone would not show that the Tab key follows them.
TEST_F(MainWindow, ControlsStandWhereTheStoredLayoutPutsThemInTabOrder) {
    Open();
    TPasswordDlg& w = *PasswordDlg;
    const struct {
        const char* name;
        TControl* control;
        TWinControl* parent;
        int left, top, width, height;  // width -1: sized to its text
        // Counted separately within each parent: File and Directory start again at 0 inside
        // GroupBox2. The labels carry -1.
        int tabOrder;
    } places[] = {
        {"Password", w.Password, &w, 33, 70, 449, 21, 0},
        {"OKBtn", w.OKBtn, &w, 353, 151, 65, 26, 1},
        {"CancelBtn", w.CancelBtn, &w, 425, 151, 65, 26, 2},
        {"EncryptButton", w.EncryptButton, &w, 326, 28, 73, 19, 3},
        {"DecryptButton", w.DecryptButton, &w, 480, 29, 73, 18, 4},
        {"GroupBox1", w.GroupBox1, &w, 313, 15, 250, 35, 5},
        {"SelectButton", w.SelectButton, &w, 497, 116, 65, 26, 6},
        {"Edit", w.Edit, &w, 33, 117, 449, 21, 7},
        {"Deletion", w.Deletion, &w, 33, 156, 249, 18, 8},
        {"Quit", w.Quit, &w, 497, 151, 65, 26, 9},
        {"GroupBox2", w.GroupBox2, &w, 34, 15, 250, 35, 10},
        {"File", w.File, w.GroupBox2, 9, 14, 97, 17, 0},
        {"Directory", w.Directory, w.GroupBox2, 167, 14, 73, 17, 1},
        {"Label1", w.Label1, &w, 34, 55, -1, -1, -1},
        {"Label2", w.Label2, &w, 34, 103, -1, -1, -1},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        // Stops here on a null control, because the lines below dereference it.
        ASSERT_NE(p.control, nullptr);
        EXPECT_EQ(p.control->Parent.Get(), p.parent);
        // Both sides are relative to the parent, so File's 9,14 counts from the corner of
        // GroupBox2 and not from the window's.
        EXPECT_EQ(p.control->Widget()->geometry().topLeft(), QPoint(p.left, p.top));
        if (p.width >= 0) {
            EXPECT_EQ(p.control->Widget()->size(), QSize(p.width, p.height));
        }
        EXPECT_EQ(p.control->TabOrder, p.tabOrder);
    }
    // EncryptButton covers x 326 to 399 and y 28 to 47, within GroupBox1's 313 to 563 and 15 to
    // 50, yet its parent is the window. Moving it into the box would change the coordinates and
    // tab orders in the table.
    EXPECT_EQ(w.GroupBox1->ControlCount(), 0) << "Encrypt and Decrypt are drawn over the box, not in it";

    // Tab walks the focusable controls in tab order, into GroupBox2 last.
    const std::vector<QWidget*> expected = {w.Password->Widget(), w.OKBtn->Widget(), w.CancelBtn->Widget(),
                                            w.EncryptButton->Widget(), w.DecryptButton->Widget(),
                                            w.SelectButton->Widget(), w.Edit->Widget(), w.Deletion->Widget(),
                                            w.Quit->Widget(), w.File->Widget(), w.Directory->Widget()};
    QWidget* at = expected.front();
    // Starts on the first stop and looks for the remaining ten. File and Directory come last
    // because their box has the highest tab order in the window, 10, whatever their own numbers
    // are.
    for (std::size_t i = 1; i < expected.size(); ++i) {
        // Qt's focus chain is a ring that also holds widgets which take no focus, so those are
        // stepped over. The do loop moves at least one step, otherwise it would stay on the stop
        // just checked.
        do {
            at = at->nextInFocusChain();
        } while (at->focusPolicy() == Qt::NoFocus);
        EXPECT_EQ(at, expected[i]) << "tab stop " << i;
    }
}

// Each pair is changed while the other stands on its non-default choice, so a click that reset the
// other pair would be noticed.
TEST_F(MainWindow, EncryptDecryptAndFileDirectoryAreTwoIndependentChoices) {
    Open();
    Click(PasswordDlg->DecryptButton);
    EXPECT_FALSE(PasswordDlg->EncryptButton->Checked);
    EXPECT_TRUE(PasswordDlg->File->Checked) << "the other pair must not change";
    Click(PasswordDlg->Directory);
    EXPECT_FALSE(PasswordDlg->File->Checked);
    EXPECT_TRUE(PasswordDlg->DecryptButton->Checked);
    Click(PasswordDlg->EncryptButton);
    EXPECT_FALSE(PasswordDlg->DecryptButton->Checked);
    EXPECT_TRUE(PasswordDlg->Directory->Checked);
}

// One command line and the state the window must open in. The Encrypt and File buttons are
// expected to be the opposites of decrypt and directory.
struct PreselectionCase {
    const char* name;
    std::vector<std::string> arguments;
    bool decrypt;
    bool directory;
    const char* edit;  // UTF-8
    bool box;          // "[05] QEV ne peut effacer " shown
};

// The extension must be wholly lower or wholly upper case to select a mode: ".edf" and ".EDF" do,
// ".Edf" only fills the path. Length matters too: "a.eff" with five characters is accepted, while
// "a.ef" with four leaves the path empty and shows the box. An empty first argument counts as
// none, even when a second one follows.
const PreselectionCase kPreselection[] = {
    {"no argument", {}, false, false, "", false},
    {"empty first argument", {"", "/tmp/x.eff"}, false, false, "", false},
    {".eff", {"/tmp/a.eff"}, true, false, "/tmp/a.eff", false},
    {".EFF", {"/tmp/A.EFF"}, true, false, "/tmp/A.EFF", false},
    {".edf", {"/tmp/d.edf"}, true, true, "/tmp/d.edf", false},
    {".EDF", {"/tmp/D.EDF"}, true, true, "/tmp/D.EDF", false},
    {"mixed case .Edf", {"/tmp/d.Edf"}, false, false, "/tmp/d.Edf", false},
    {".txt", {"notes.txt"}, false, false, "notes.txt", false},
    {"five characters", {"a.eff"}, true, false, "a.eff", false},
    {"four characters", {"a.ef"}, false, false, "", true},
    {"one character", {"x"}, false, false, "", true},
    {"only the first argument counts", {"/tmp/a.txt", "/tmp/b.edf"}, false, false, "/tmp/a.txt", false},
    {"non-ASCII path", {"/tmp/café.eff"}, true, false, "/tmp/café.eff", false},
};

TEST_F(MainWindow, CommandLinePreselection) {
    for (const PreselectionCase& c : kPreselection) {
        SCOPED_TRACE(c.name);
        // One script serves all rounds, so boxes left from the previous case would spoil the
        // count.
        script.boxes.clear();
        Open(c.arguments);
        if (c.box) {
            // Asserted, not just expected, because the next line reads the first element.
            ASSERT_EQ(script.boxes.size(), 1u);
            ExpectBox(script.boxes[0], BoxType::Error, "Erreur", "[05] QEV ne peut effacer ");
        } else {
            EXPECT_TRUE(script.boxes.empty());
        }
        EXPECT_EQ(PasswordDlg->DecryptButton->Checked, c.decrypt);
        EXPECT_EQ(PasswordDlg->EncryptButton->Checked, !c.decrypt);
        EXPECT_EQ(PasswordDlg->Directory->Checked, c.directory);
        EXPECT_EQ(PasswordDlg->File->Checked, !c.directory);
        EXPECT_EQ(AnsiToUtf8(PasswordDlg->Edit->Text), c.edit);
        // Holds even for the cases that fill the path, since the password is still empty.
        EXPECT_FALSE(PasswordDlg->OKBtn->Visible);
        // Open creates a new window each round, so the old one is removed first. The pointer is
        // nulled so that the fixture's destructor does not delete it again after the last round.
        delete PasswordDlg;
        PasswordDlg = nullptr;
    }
}

// Shows that OK depends on a moment when both fields held text, not on their present content, and
// that Cancel takes it away again.
TEST_F(MainWindow, OkShowsOnceBothFieldsHoldTextAndStaysUntilTheReset) {
    Open();
    Type(PasswordDlg->Password, "secret");
    EXPECT_EQ(static_cast<QLineEdit*>(PasswordDlg->Password->Widget())->displayText().toStdString(), "******")
        << "the password shows the stored PasswordChar";
    EXPECT_FALSE(PasswordDlg->OKBtn->Visible);
    Type(PasswordDlg->Edit, "/tmp/x");
    EXPECT_TRUE(PasswordDlg->OKBtn->Visible);
    // Six presses, one for each letter of "secret".
    for (int i = 0; i < 6; ++i) PressKey(PasswordDlg->Password, Qt::Key_Backspace);
    EXPECT_EQ(PasswordDlg->Password->Text, "");
    EXPECT_TRUE(PasswordDlg->OKBtn->Visible) << "emptying a field never hides OK";

    // Puts text back and moves the three options off their defaults, so that the reset has
    // something to undo in each of them.
    Type(PasswordDlg->Password, "p");
    Click(PasswordDlg->Deletion);
    Click(PasswordDlg->DecryptButton);
    Click(PasswordDlg->Directory);
    Click(PasswordDlg->CancelBtn);
    ExpectReset();
    EXPECT_TRUE(script.boxes.empty());

    // A path first, then the password, shows OK as well.
    Type(PasswordDlg->Edit, "/tmp/x");
    EXPECT_FALSE(PasswordDlg->OKBtn->Visible);
    // One non-ASCII character is enough to count as text.
    Type(PasswordDlg->Password, "é");
    EXPECT_TRUE(PasswordDlg->OKBtn->Visible);
}

// The steps build on each other: the Escape part needs OK hidden and Cancel not yet clicked, and
// the Enter part needs the empty fields the Escape reset leaves behind.
TEST_F(MainWindow, EnterClicksOkOnlyWhileShownAndEscapeResetsOnlyAfterCancelWasClicked) {
    Open();
    Type(PasswordDlg->Password, "secret");
    PressKey(PasswordDlg->Password, Qt::Key_Return);
    EXPECT_TRUE(script.boxes.empty()) << "OK is hidden: Enter does nothing";
    EXPECT_EQ(PasswordDlg->Password->Text, "secret");

    PressKey(PasswordDlg->Password, Qt::Key_Escape);
    EXPECT_EQ(PasswordDlg->Password->Text, "secret") << "Escape does nothing before Cancel was clicked";

    // This click resets the form and also turns on the button's Cancel property, which is off when
    // the window opens. From then on Escape acts like the button.
    Click(PasswordDlg->CancelBtn);
    EXPECT_TRUE(PasswordDlg->CancelBtn->Cancel);
    Type(PasswordDlg->Password, "again");
    Type(PasswordDlg->Edit, "/tmp/x");
    PressKey(PasswordDlg->Edit, Qt::Key_Escape);
    ExpectReset();

    // Enter with OK shown runs a request: here one that fails to open its input.
    ScratchDir dir;
    Type(PasswordDlg->Password, "secret");
    // Nothing has been created under this name in the new scratch directory, so opening the input
    // fails.
    Type(PasswordDlg->Edit, dir / "missing");
    PressKey(PasswordDlg->Edit, Qt::Key_Return);
    ASSERT_EQ(script.boxes.size(), 1u);
    ExpectBox(script.boxes[0], BoxType::Error, "Erreur", "[09] Le fichier d'entrée n'a pu être ouvert");
    // A failed request clears the form as well, so the user has to enter everything again.
    ExpectReset();
}

// Encrypt is left at its default; together with Directory it makes Select ask for a folder. Each
// answer is given to the script before the click that uses it.
TEST_F(MainWindow, SelectWithEncryptAndDirectoryOpensTheFolderBrowser) {
    Open();
    Click(PasswordDlg->Directory);
    Type(PasswordDlg->Edit, "kept");
    script.AnswerSelectDirectory("");  // cancelled
    Click(PasswordDlg->SelectButton);
    // Cancelling keeps the typed path, whereas the accepted folder below replaces it without a
    // trace of "kept".
    EXPECT_EQ(PasswordDlg->Edit->Text, "kept");
    script.AnswerSelectDirectory("/tmp/répertoire");
    Click(PasswordDlg->SelectButton);
    EXPECT_EQ(AnsiToUtf8(PasswordDlg->Edit->Text), "/tmp/répertoire");
    ASSERT_EQ(script.directoryRequests.size(), 2u);
    EXPECT_EQ(script.directoryRequests[0].caption, "Choisissez un répertoire");
    EXPECT_EQ(script.directoryRequests[0].root, "/");
    EXPECT_TRUE(script.openRequests.empty()) << "no file dialog as well";
    EXPECT_EQ(script.unexpected, 0);
}

// Raises from the folder browser or from the file dialog, as a failing dialog would.
class ThrowingDialogs : public ScriptedInteraction {
public:
    // Both overrides throw before writing to their output string, so the caller gets no path at
    // all.
    bool SelectDirectory(const SelectDirectoryRequest&, std::string&) override { throw Exception("browser failed"); }
    bool OpenFile(const OpenFileRequest&, std::string&) override { throw Exception("dialog failed"); }
};

TEST_F(MainWindow, AFailingFolderBrowserIsSwallowedButAFailingFileDialogIsShown) {
    Open();
    // Declared while the fixture's script still exists; from here on the test looks for boxes in
    // this object, not in script.
    ThrowingDialogs throwing;
    Click(PasswordDlg->Directory);
    Type(PasswordDlg->Edit, "kept");
    Click(PasswordDlg->SelectButton);
    EXPECT_TRUE(throwing.boxes.empty()) << "nothing is shown for the folder browser";
    EXPECT_EQ(PasswordDlg->Edit->Text, "kept");

    // Encrypt is still chosen, so switching to File is enough to send Select to the file dialog
    // instead of the folder browser.
    Click(PasswordDlg->File);
    Click(PasswordDlg->SelectButton);
    ASSERT_EQ(throwing.boxes.size(), 1u);
    // The exception's message becomes the text and the application title the caption, unlike the
    // program's own error boxes, which are headed "Erreur".
    ExpectBox(throwing.boxes[0], BoxType::Exception, "Talvorin (QEV)", "dialog failed");
    EXPECT_EQ(PasswordDlg->Edit->Text, "kept");
}

// The last case matters most: with Decrypt chosen, Directory does not lead to the folder browser,
// because an encrypted directory is picked as a single file.
TEST_F(MainWindow, SelectOpensTheFileDialogWithTheFilterOfTheMode) {
    struct Case {
        const char* name;
        bool decrypt;
        bool directory;
        const char* defaultExt;
        const char* filter;
    };
    const Case cases[] = {
        {"encrypt a file", false, false, "*.*", "Tous les fichiers"},
        {"decrypt a file", true, false, "*.e?f", "Tous les fichiers chiffrés | *.e?f"},
        {"decrypt a directory container, picked as a file", true, true, "*.e?f", "Tous les fichiers chiffrés | *.e?f"},
    };
    Open();
    // Read once before the loop, since a cancelled dialog must not change the folder the next one
    // opens in. The name hides the fixture's startDir within this test.
    const AnsiString startDir = PasswordDlg->LastDir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script.openRequests.clear();
        Click(c.decrypt ? PasswordDlg->DecryptButton : PasswordDlg->EncryptButton);
        Click(c.directory ? PasswordDlg->Directory : PasswordDlg->File);
        Type(PasswordDlg->Edit, "kept");
        script.AnswerOpenFile("");
        Click(PasswordDlg->SelectButton);
        EXPECT_EQ(PasswordDlg->Edit->Text, "kept") << "a cancelled dialog leaves the path";
        ASSERT_EQ(script.openRequests.size(), 1u);
        EXPECT_EQ(script.openRequests[0].defaultExt, c.defaultExt);
        EXPECT_EQ(script.openRequests[0].filter, c.filter);
        EXPECT_EQ(script.openRequests[0].initialDir, AnsiToUtf8(startDir));
        EXPECT_TRUE(script.directoryRequests.empty());
        // Resets the form for the next round; otherwise "kept" would be typed into a field that
        // already holds it.
        Click(PasswordDlg->CancelBtn);
    }
    EXPECT_EQ(script.unexpected, 0);
}

// The changed current directory outlives the window, and the fixture's destructor moves the
// process back.
TEST_F(MainWindow, AChosenFileFillsThePathAndMovesTheCurrentDirectory) {
    Open();
    WriteFileBytes(scratch / "chosen.txt", "x");
    script.AnswerOpenFile(scratch / "chosen.txt");
    Click(PasswordDlg->SelectButton);
    EXPECT_EQ(PasswordDlg->Edit->Text, AnsiString(scratch / "chosen.txt"));
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    // getcwd returns no trailing slash here while the scratch path ends in one, hence the added
    // "/". It also resolves symbolic links, so the comparison needs a scratch path without them.
    EXPECT_EQ(std::string(buffer) + "/", scratch.Path());
}

TEST_F(MainWindow, AfterARequestTheFileDialogOpensInTheFolderOfItsPath) {
    Open();
    ScratchDir other;
    // Uses a second scratch directory, so the folder noted cannot be mistaken for the fixture's
    // own.
    Request("pw", other / "missing.txt", false, false, false);  // fails, but the folder is noted
    EXPECT_EQ(PasswordDlg->LastDir, AnsiString(other.Path()));
    // The failed request has put the form back to Encrypt and File, so Select opens the file
    // dialog without further clicks.
    script.AnswerOpenFile("");
    Click(PasswordDlg->SelectButton);
    ASSERT_EQ(script.openRequests.size(), 1u);
    EXPECT_EQ(script.openRequests[0].initialDir, other.Path());
}

// Runs `body` in a child of this test program and returns its exit status (-1 when it did not exit).
int ExitStatusOf(const std::function<void()>& body) {
    // Status 99 tells a body that merely returned from one that ended the process with code 0;
    // returning 0 here would let the callers pass in both cases.
    return WaitForChild(StartInForkedChild([&body] {
        body();
        return 99;  // the body was expected to end the process itself
    }));
}

// Ending the process would take the test program with it, so each way of quitting runs in a forked
// child. The window is opened before the forks, and each child works on its own copy of it.
TEST_F(MainWindow, QuitAndClosingTheWindowEndTheProcessWithCodeZero) {
    Open();
    // Calls QTest directly because the fixture's Click is a member function and this lambda
    // captures no object.
    EXPECT_EQ(ExitStatusOf([] { QTest::mouseClick(PasswordDlg->Quit->Widget(), Qt::LeftButton); }), 0);
    EXPECT_EQ(ExitStatusOf([] { FormWidget(*PasswordDlg)->close(); }), 0);
    // The third way sends the system menu's close command as a window message, bypassing the Qt
    // widget's close.
    EXPECT_EQ(ExitStatusOf([] {
                  TMessage close{WM_SYSCOMMAND, SC_CLOSE, 0, 0};
                  PasswordDlg->Dispatch(close);
              }),
              0);
    // The parent's window is untouched by its children.
    EXPECT_TRUE(PasswordDlg->Visible);
}

}  // namespace
