/*
 * Builds the application's window for a test, drives it with simulated Qt key and mouse events,
 * and takes it down again. Open has to come first, since the input helpers act on controls of
 * PasswordDlg, a pointer shared with the application. Request chains Type and Click to fill in and
 * submit the form; ExpectReset and ExpectBox then check the outcome. The destructor puts back
 * process-wide state: window, command line and current directory.
 */
#include "tests/app/window_fixture.h"

#include <unistd.h>

#include <climits>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "platform/vcl/cmdline.h"

MainWindowTest::MainWindowTest() {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) != nullptr) startDir = buffer;
}

MainWindowTest::~MainWindowTest() {
    // Runs before the members are destroyed, so the window goes while script and scratch still
    // exist. A test that deletes the window itself must null the pointer, which makes this delete
    // harmless.
    delete PasswordDlg;
    PasswordDlg = nullptr;
    SetCommandLine(0, nullptr);
    if (!startDir.empty()) {
        EXPECT_EQ(chdir(startDir.c_str()), 0);
    }
}

void MainWindowTest::Open(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"qev"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // Pointers are taken only once argv is complete, because growing the vector could move its
    // strings. Open({"a.eff"}) passes a count of 2.
    for (std::string& a : argv) pointers.push_back(a.data());
    SetCommandLine(static_cast<int>(pointers.size()), pointers.data());
    Application->Title = "Talvorin (QEV)";
    Application->CreateForm(PasswordDlg);
    ASSERT_NE(PasswordDlg, nullptr);
    ASSERT_TRUE(PasswordDlg->Visible);
}

// As a user clicking into a field: the window is active and the field has the keyboard focus.
void MainWindowTest::Focus(TControl* control) {
    QApplication::setActiveWindow(control->Widget()->window());
    control->Widget()->setFocus();
}

void MainWindowTest::Type(TEdit* edit, const std::string& utf8) {
    Focus(edit);
    const QString text = QString::fromStdString(utf8);
    // Goes by UTF-16 unit: the two UTF-8 bytes of "é" become one event, while a character above
    // U+FFFF would become two.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) QTest::keyClicks(edit->Widget(), QString(c));
        else QTest::sendKeyEvent(QTest::Click, edit->Widget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void MainWindowTest::Click(TControl* control) {
    ASSERT_TRUE(control->Visible) << "clicking a hidden control";
    QTest::mouseClick(control->Widget(), Qt::LeftButton);
}

void MainWindowTest::PressKey(TControl* control, int qtKey) {
    Focus(control);
    QTest::keyClick(control->Widget(), static_cast<Qt::Key>(qtKey));
}

void MainWindowTest::Request(const std::string& password, const std::string& path, bool decrypt, bool directory,
                             bool deletion) {
    Type(PasswordDlg->Password, password);
    Type(PasswordDlg->Edit, path);
    Click(decrypt ? PasswordDlg->DecryptButton : PasswordDlg->EncryptButton);
    Click(directory ? PasswordDlg->Directory : PasswordDlg->File);
    // A click flips the check box, so it is clicked only when its state differs from the wanted
    // one.
    if (PasswordDlg->Deletion->Checked != deletion) Click(PasswordDlg->Deletion);
    Click(PasswordDlg->OKBtn);
}

void MainWindowTest::ExpectReset() const {
    EXPECT_EQ(PasswordDlg->Password->Text, "");
    EXPECT_EQ(PasswordDlg->Edit->Text, "");
    EXPECT_TRUE(PasswordDlg->EncryptButton->Checked);
    EXPECT_FALSE(PasswordDlg->DecryptButton->Checked);
    EXPECT_TRUE(PasswordDlg->File->Checked);
    EXPECT_FALSE(PasswordDlg->Directory->Checked);
    EXPECT_FALSE(PasswordDlg->Deletion->Checked);
    EXPECT_FALSE(PasswordDlg->OKBtn->Visible);
}

void MainWindowTest::ExpectBox(const BoxRequest& box, BoxType type, const std::string& caption, const std::string& text) {
    EXPECT_EQ(BoxTypeName(box.type), std::string(BoxTypeName(type)));
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.buttons, std::vector<BoxButton>{BoxButton::OK});
}

std::string WithoutSlash(const std::string& path) {
    // The size check comes first so that back() is not called on an empty string; it also keeps
    // "/" as it is.
    return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}
