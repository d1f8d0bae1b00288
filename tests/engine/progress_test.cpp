// The progress window of the directory operations: a real offscreen Qt window, the bar's arithmetic,
// and the steps that the writer and the reader hand to it.

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cryptengine.h"
#include "platform/rtl/tempfolder.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/progressbar.h"
#include "tests/engine/codec_fixture.h"
#include "tests/support/gui/scripted_interaction.h"
#include "tests/support/scratch_dir.h"

// Drives Engine.Progress both directly and through EncryptDirectory and DecryptDirectory, and
// judges the outcome by two globals, ProgressForm and ProgressBar, which are null while no window
// is open. The direct tests open, step and close a window themselves, and end with it closed so
// that the next test starts clean. The directory tests install Record as the trace hook, which
// stores each call with the resulting bar position in the fixture's vector. They then compare that
// list, or part of it, with values worked out from the stream sizes.
extern TForm* ProgressForm;
extern TProgressBar* ProgressBar;
extern void (*ProgressTraceForTesting)(ProgressOp op, const AnsiString& text);

namespace {

QWidget* VisibleWindowTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

// -1 lies outside the bar's range of 0 to 100, so it can only mean that there is no bar. The
// traces rely on this for ProgressClose.
int BarPosition() { return ProgressBar == nullptr ? -1 : ProgressBar->Position.Get(); }

TEST(ProgressWindowTest, OpensARealCentredWindowWithASmoothBar) {
    // The caption holds é as the single byte E9. The literal is split because a hex escape takes
    // every hex digit that follows, and the c of "chiffrement" is one.
    Engine.Progress(ProgressCreate, "D\xE9" "chiffrement en cours");
    ASSERT_NE(ProgressForm, nullptr);
    ASSERT_NE(ProgressBar, nullptr);
    EXPECT_EQ(ProgressForm->Width.Get(), 600);
    EXPECT_EQ(ProgressForm->Height.Get(), 60);
    EXPECT_EQ(ProgressForm->Position.Get(), poScreenCenter);
    EXPECT_EQ(ProgressForm->FormStyle.Get(), fsNormal);
    EXPECT_EQ(ProgressBar->Parent.Get(), ProgressForm);
    EXPECT_EQ(ProgressBar->Width.Get(), 590);
    EXPECT_TRUE(ProgressBar->Smooth.Get());
    EXPECT_EQ(ProgressBar->Min.Get(), 0);
    EXPECT_EQ(ProgressBar->Max.Get(), 100);
    EXPECT_EQ(ProgressBar->Position.Get(), 0);

    // Qt's title is Unicode, so the same é is looked up here by its UTF-8 bytes C3 A9. Finding the
    // window also proves that the caption was converted.
    QWidget* window = VisibleWindowTitled(QString::fromUtf8("D\xC3\xA9" "chiffrement en cours"));
    ASSERT_NE(window, nullptr);
    auto* bar = window->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 100);
    // The window as the window system has it, with whatever frame it gave (the offscreen platform
    // gives one of 2 pixels, a bare X server none), not the sizes the code asked for.
    const QRect outer = window->frameGeometry();
    EXPECT_EQ(outer.width(), 600);
    EXPECT_EQ(outer.height(), 60);
    const QRect screen = window->screen()->availableGeometry();
    // QRect::center() works in whole pixels and an odd remainder cannot be split evenly, so one
    // pixel either way still counts as centred.
    EXPECT_LE(std::abs(outer.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(outer.center().y() - screen.center().y()), 1);
    EXPECT_EQ(bar->width(), 590);

    Engine.Progress(ProgressStep, "40");
    // Read from the Qt widget itself, to show that a step reaches the screen and not just the
    // wrapper's Position.
    EXPECT_EQ(bar->value(), 40);
    Engine.Progress(ProgressClose, "");
    EXPECT_EQ(ProgressForm, nullptr);
    EXPECT_EQ(ProgressBar, nullptr);
    EXPECT_EQ(VisibleWindowTitled(QString::fromUtf8("D\xC3\xA9" "chiffrement en cours")), nullptr);
}

TEST(ProgressWindowTest, StepsMoveTheBarWithinItsRange) {
    Engine.Progress(ProgressCreate, "Chiffrement en cours");
    // The rows build on each other: each position is what remains after all rows before it, so
    // moving or inserting one changes those below. The kept value is the limited one: 25 - 30
    // stops at 0, and the next 60 gives 60, not 55.
    struct Case {
        ProgressOp op;
        const char* text;
        int position;
    } cases[] = {
        {ProgressStep, "5", 5},
        {ProgressStep, "20", 25},
        {ProgressStep, "abc", 25},          // not a number: nothing moves
        {ProgressStep, "", 25},
        {ProgressStep, "99999999999", 25},  // beyond 32 bits: not a number either
        {ProgressStep, "-30", 0},
        {ProgressStep, "60", 60},
        {ProgressStep, "2147483647", 100},  // kept at the maximum, no overflow
        {ProgressStep, "-70", 30},
        {4, "50", 30},                      // unknown codes do nothing
        {255, "", 30},
        {ProgressFill, "ignored", 100},
        {ProgressFill, "", 100},
        {ProgressStep, "-2147483647", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " op " + std::to_string(c.op));
        Engine.Progress(c.op, c.text);
        ASSERT_NE(ProgressBar, nullptr);
        EXPECT_EQ(BarPosition(), c.position);
    }
    Engine.Progress(ProgressClose, "");
}

TEST(ProgressWindowTest, ClosedWindowIgnoresEverythingButCreate) {
    // The globals outlive a test. With a window left open by an earlier one, the calls below would
    // act on it and prove nothing.
    ASSERT_EQ(ProgressForm, nullptr);
    Engine.Progress(ProgressStep, "10");
    Engine.Progress(ProgressFill, "");
    Engine.Progress(ProgressClose, "");
    Engine.Progress(ProgressClose, "");
    EXPECT_EQ(ProgressForm, nullptr);
    EXPECT_EQ(ProgressBar, nullptr);
}

TEST(ProgressWindowTest, CreateWhileOpenLeavesTheFirstWindowToTheApplication) {
    Engine.Progress(ProgressCreate, "");
    // The second create overwrites both globals, so these copies are the only way the test can
    // still reach the first window.
    TForm* first = ProgressForm;
    TProgressBar* firstBar = ProgressBar;
    Engine.Progress(ProgressStep, "30");
    Engine.Progress(ProgressCreate, "second");
    ASSERT_NE(ProgressForm, first);
    EXPECT_EQ(BarPosition(), 0);
    Engine.Progress(ProgressClose, "");
    EXPECT_EQ(ProgressForm, nullptr);
    // The first window is still there, untouched, owned by the application.
    EXPECT_TRUE(first->Visible.Get());
    EXPECT_EQ(firstBar->Position.Get(), 30);
    EXPECT_EQ(first->Caption.Get().bytes(), "");
    // ProgressClose destroyed only the second window. Without this the first would stay visible
    // into later tests.
    delete first;
}

// Records every call the directory operations make, with the bar's position right after it.
struct Call {
    ProgressOp op;
    std::string text;
    int position;
    bool operator==(const Call&) const = default;
};
// The hook is a plain function pointer and carries no state, so Record finds the running test's
// vector here. Record does not check for null: set this before installing the hook, and remove the
// hook before clearing it.
std::vector<Call>* g_calls = nullptr;

void Record(ProgressOp op, const AnsiString& text) { g_calls->push_back({op, text.bytes(), BarPosition()}); }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Call.
// The cast prints the code as a number whatever type ProgressOp is.
void PrintTo(const Call& c, std::ostream* os) { *os << int(c.op) << " \"" << c.text << "\" @" << c.position; }

class ProgressTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTempFolderForTesting(AnsiString(temp.Path()));
        g_calls = &calls;
        ProgressTraceForTesting = Record;
    }
    void TearDown() override {
        ProgressTraceForTesting = nullptr;
        g_calls = nullptr;
        SetTempFolderForTesting("");
        EXPECT_EQ(ProgressForm, nullptr) << "the window is closed on every exit";
    }
    ScratchDir temp;
    ScratchDir work;
    ScriptedInteraction ui;
    std::vector<Call> calls;
};

TEST_F(ProgressTraceTest, ThreeFilesOneWayAndBack) {
    ASSERT_EQ(::mkdir((work / "r").c_str(), 0755), 0);
    // 1000 bytes in all; member streams of 128, 224 and 720 bytes.
    WriteFileBytes(work / "r/a", PatternBytes(100));
    WriteFileBytes(work / "r/b", PatternBytes(200));
    WriteFileBytes(work / "r/c", PatternBytes(700));
    ASSERT_EQ(Engine.EncryptDirectory(AnsiString(work / "r"), codec_fixture::TestKeyText), rcAppendDone);
    // A stream takes 32 + 16 * (n / 16) bytes, so 700 bytes give 32 + 688 = 720. The writer
    // divides these sizes by the 1000 plain bytes and drops the fraction: 6.4 becomes 6. The last
    // step would reach 78 + 25 = 103.
    const std::vector<Call> written = {
        {ProgressCreate, "Chiffrement en cours", 0},
        {ProgressStep, "5", 5},
        {ProgressStep, "6", 11},   // 50 * 128 / 1000
        {ProgressStep, "11", 22},  // 50 * 224 / 1000
        {ProgressStep, "36", 58},  // 50 * 720 / 1000
        {ProgressStep, "20", 78},
        {ProgressStep, "25", 100},  // 25600 / 1000, the bar kept at its end
        {ProgressFill, "", 100},
        {ProgressClose, "", -1},
    };
    EXPECT_EQ(calls, written);

    calls.clear();
    ::rename((work / "r").c_str(), (work / "aside").c_str());
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(work.Path().c_str()), 0);
    const ResultCode restored = Engine.DecryptDirectory("r.edf", codec_fixture::TestKeyText);
    // Go back before checking the result: a failed ASSERT leaves the test at once, and later tests
    // would run in the wrong folder.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_EQ(restored, rcStreamDecrypted);
    // Dropped fractions leave the member steps at 5 + 10 + 33 = 48, so the bar stands at 50 until
    // ProgressFill takes it to the end.
    const std::vector<Call> read = {
        {ProgressCreate, "D\xE9" "chiffrement en cours", 0},
        {ProgressStep, "1", 1},
        {ProgressStep, "1", 2},
        // The reader's total is the member area, 1072 bytes.
        {ProgressStep, "5", 7},    // 50 * 128 / 1072
        {ProgressStep, "10", 17},  // 50 * 224 / 1072
        {ProgressStep, "33", 50},  // 50 * 720 / 1072
        {ProgressFill, "", 100},
        {ProgressClose, "", -1},
    };
    EXPECT_EQ(calls, read);
}

TEST_F(ProgressTraceTest, EmptyFilesGiveStepsOfOne) {
    ASSERT_EQ(::mkdir((work / "r").c_str(), 0755), 0);
    WriteFileBytes(work / "r/a", "");
    WriteFileBytes(work / "r/b", "");
    ASSERT_EQ(Engine.EncryptDirectory(AnsiString(work / "r"), codec_fixture::TestKeyText), rcAppendDone);
    std::vector<std::string> steps;
    for (const Call& c : calls)
        if (c.op == ProgressStep) steps.push_back(c.text);
    // The data total is 0 here and cannot serve as a divisor. Both member steps and the last one
    // are 1, while the 5 and the 20 stay as they are with data.
    EXPECT_EQ(steps, (std::vector<std::string>{"5", "1", "1", "20", "1"}));
}

TEST_F(ProgressTraceTest, ClosedOnFailuresAndExceptions) {
    // The folder is missing too, yet the key is what gets reported. The window is already open by
    // then, so even this early exit has to close it.
    EXPECT_EQ(Engine.EncryptDirectory(AnsiString(work / "missing"), "bad key"), rcEncDirBadKey);
    EXPECT_EQ(Engine.DecryptDirectory("x", "bad key"), rcDecDirBadKey);
    // The two refusals differ: decryption fills the bar before closing, encryption closes it where
    // it stands.
    const std::vector<Call> expected = {
        {ProgressCreate, "Chiffrement en cours", 0}, {ProgressClose, "", -1},
        {ProgressCreate, "D\xE9" "chiffrement en cours", 0}, {ProgressFill, "", 100}, {ProgressClose, "", -1},
    };
    EXPECT_EQ(calls, expected);

    // A folder in the way of the saved manifest makes the string list raise; the exception goes
    // on to the caller, after the clean-up.
    ASSERT_EQ(::mkdir((work / "r").c_str(), 0755), 0);
    WriteFileBytes(work / "r/a", "a");
    ASSERT_EQ(::mkdir((temp / "qev.tmp").c_str(), 0755), 0);
    calls.clear();
    EXPECT_THROW(Engine.EncryptDirectory(AnsiString(work / "r"), codec_fixture::TestKeyText), Exception);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (Call{ProgressClose, "", -1}));
    EXPECT_EQ(Engine.FileList, nullptr);
    ::rmdir((temp / "qev.tmp").c_str());
    // With the blocking folder removed, anything still listed would be a temporary file that the
    // exception left behind.
    EXPECT_EQ(temp.Entries(), std::vector<std::string>{});
    EXPECT_EQ(work.Entries(), std::vector<std::string>{"r"});
}

}  // namespace
