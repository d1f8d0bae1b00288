// Message boxes, the open-file dialog, the folder browser and the command line, as the program
// sees them through the interaction object.

#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/vcl/cmdline.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "tests/support/gui/scripted_interaction.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(VclMessageDlg, CaptionTypeAndButtonsFollowTheClassLibrary) {
    struct Case {
        const char* name;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        BoxType boxType;
        const char* caption;
        std::vector<BoxButton> shown;
    };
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
        ScriptedInteraction script;
        script.AnswerBox(c.shown.front());
        MessageDlg("[05] QEV ne peut effacer \xE9", c.type, c.buttons, 0);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].type, c.boxType);
        EXPECT_EQ(script.boxes[0].caption, c.caption);
        EXPECT_EQ(script.boxes[0].text, "[05] QEV ne peut effacer \xC3\xA9");  // shown as UTF-8
        EXPECT_EQ(script.boxes[0].buttons, c.shown);
    }
}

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

std::string CurrentDir() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

TEST(VclOpenDialog, ChoosingAFileMovesTheCurrentDirectoryToItsFolder) {
    const std::string before = CurrentDir();
    ScratchDir dir;
    WriteFileBytes(dir / "caf\xC3\xA9.txt", "x");
    ScriptedInteraction script;
    TOpenDialog dialog(nullptr);
    dialog.InitialDir = "/tmp";
    dialog.DefaultExt = "*.e?f";
    dialog.Filter = "Tous les fichiers chiffr\xE9s | *.e?f";

    script.AnswerOpenFile("");  // cancelled
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(CurrentDir(), before);

    script.AnswerOpenFile(dir / "caf\xC3\xA9.txt");
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, AnsiString(dir.Path() + "caf\xE9.txt"));
    EXPECT_EQ(CurrentDir() + "/", dir.Path());
    ASSERT_EQ(script.openRequests.size(), 2u);
    EXPECT_EQ(script.openRequests[1].title, "Ouvrir");
    EXPECT_EQ(script.openRequests[1].initialDir, "/tmp");
    EXPECT_EQ(script.openRequests[1].defaultExt, "*.e?f");
    EXPECT_EQ(script.openRequests[1].filter, "Tous les fichiers chiffr\xC3\xA9s | *.e?f");
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(VclSelectDirectory, PassesTitleAndRootAndLeavesTheCurrentDirectory) {
    const std::string before = CurrentDir();
    ScriptedInteraction script;
    AnsiString chosen = "kept";
    script.AnswerSelectDirectory("");
    EXPECT_FALSE(SelectDirectory("Choisissez un r\xE9pertoire", L"/", chosen));
    EXPECT_EQ(chosen, "kept");
    script.AnswerSelectDirectory("/tmp/r\xC3\xA9p");
    EXPECT_TRUE(SelectDirectory("Choisissez un r\xE9pertoire", L"/", chosen));
    EXPECT_EQ(chosen, "/tmp/r\xE9p");
    ASSERT_EQ(script.directoryRequests.size(), 2u);
    EXPECT_EQ(script.directoryRequests[0].caption, "Choisissez un r\xC3\xA9pertoire");
    EXPECT_EQ(script.directoryRequests[0].root, "/");
    EXPECT_EQ(CurrentDir(), before);
}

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
        std::vector<std::string> storage = c.argv;
        std::vector<char*> argv;
        for (std::string& a : storage) argv.push_back(a.data());
        SetCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(ParamCount(), c.count);
        EXPECT_EQ(ParamStr(1), AnsiString(c.first));
        // The program's own file as a full path, not argv[0] as typed: the stored open command
        // must start the program from anywhere.
        EXPECT_EQ(ParamStr(0), AnsiString(std::filesystem::read_symlink("/proc/self/exe").string()));
        EXPECT_EQ(ParamStr(c.count + 1), "");
    }
    SetCommandLine(0, nullptr);
}

}  // namespace
