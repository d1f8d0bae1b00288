// Controls: the edit box's change event, the progress bar's range, labels sized to their text and
// captions that carry Windows-1252 bytes to the screen.

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/vcl/formwidget.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/progressbar.h"
#include "platform/vcl/stdctrls.h"

namespace {

class VclControls : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TForm(Application);
        form->Show();
    }
    void TearDown() override { delete form; }
    TForm* form = nullptr;
};

TEST_F(VclControls, EditRunsOnChangeForTypingForANewTextAndForClear) {
    auto* edit = new TEdit(form);
    edit->Parent = form;
    std::vector<AnsiString> seen;
    edit->OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, edit);
        seen.push_back(edit->Text);
    };
    QTest::keyClicks(edit->Widget(), "ab");
    edit->Text = "xy";
    edit->Text = "xy";  // the same text again: no change
    edit->Clear();
    edit->Clear();      // clearing reports a change even when empty
    const std::vector<AnsiString> expected = {"a", "ab", "xy", "", ""};
    EXPECT_EQ(seen, expected);
}

TEST_F(VclControls, EditConvertsBetweenWindows1252AndTheScreen) {
    auto* edit = new TEdit(form);
    edit->Parent = form;
    edit->Text = "caf\xE9";
    auto* line = static_cast<QLineEdit*>(edit->Widget());
    EXPECT_EQ(line->text(), QString::fromUtf8("caf\xC3\xA9"));
    // A character Windows-1252 lacks reads as "?", but the exact text is still there.
    line->setText(QString::fromUtf8("\xE2\x82\xAC\xE2\x98\x83"));  // euro sign, snowman
    EXPECT_EQ(AnsiString(edit->Text), AnsiString("\x80?"));
    EXPECT_EQ(edit->TextUtf8(), "\xE2\x82\xAC\xE2\x98\x83");

    // Each typed character is shown as the PasswordChar, never as the style's own bullet.
    struct Case {
        char passwordChar;  // Windows-1252
        const char* shown;  // UTF-8, for the three characters typed
    };
    for (const Case c : {Case{'*', "***"}, Case{'#', "###"}, Case{'\x95', "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"}}) {
        SCOPED_TRACE(c.passwordChar);
        edit->PasswordChar = c.passwordChar;
        edit->Text = "abc";
        EXPECT_EQ(line->echoMode(), QLineEdit::Password);
        EXPECT_EQ(line->displayText().toStdString(), c.shown);
        EXPECT_EQ(AnsiString(edit->Text), "abc");
    }
    edit->PasswordChar = '\0';
    EXPECT_EQ(line->displayText().toStdString(), "abc");
}

TEST_F(VclControls, ProgressBarKeepsItsPositionWithinTheRange) {
    struct Case {
        const char* name;
        std::vector<int> steps;
        int expected;
    };
    const Case cases[] = {
        {"steps add up", {5, 20}, 25},
        {"past the maximum stays full", {60, 60}, 100},
        {"back below zero stays empty", {10, -30}, 0},
        {"negative moves back", {50, -20}, 30},
        {"extreme values do not overflow", {2147483647, 2147483647}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* bar = new TProgressBar(form);
        bar->Parent = form;
        bar->Smooth = true;
        for (int s : c.steps) bar->StepBy(s);
        EXPECT_EQ(bar->Position, c.expected);
        EXPECT_EQ(static_cast<QProgressBar*>(bar->Widget())->value(), c.expected);
        delete bar;
    }
    auto* bar = new TProgressBar(form);
    EXPECT_EQ(bar->Min, 0);
    EXPECT_EQ(bar->Max, 100);
    bar->Position = 150;
    EXPECT_EQ(bar->Position, 100);
    bar->Position = bar->Max;
    EXPECT_EQ(bar->Position, 100);
}

TEST_F(VclControls, LabelTakesTheSizeOfItsCaption) {
    auto* label = new TLabel(form);
    label->Parent = form;
    label->SetBounds(10, 10, 5, 5);
    label->Caption = "Entrez un mot de passe (non stock\xE9)";
    EXPECT_GT(label->Width, 5);
    EXPECT_EQ(static_cast<QLabel*>(label->Widget())->text(),
              QString::fromUtf8("Entrez un mot de passe (non stock\xC3\xA9)"));
    const int wide = label->Width;
    label->Caption = "ab";
    EXPECT_LT(label->Width, wide);
}

TEST_F(VclControls, DestroyingAParentTakesItsChildControlsAndTheirWidgets) {
    auto* box = new TGroupBox(form);
    box->Parent = form;
    auto* inner = new TButton(form);  // owned by the form, placed in the box
    inner->Parent = box;
    QPointer<QWidget> innerWidget = inner->Widget();
    delete box;
    EXPECT_TRUE(innerWidget.isNull());
    EXPECT_EQ(form->ControlCount(), 0);
    EXPECT_EQ(form->ComponentCount(), 0) << "the child left its owner's list when it went";
}

}  // namespace
