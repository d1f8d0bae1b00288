// Forms, stored layouts and the application object: ownership, layout loading and binding,
// OnCreate and event-handler exceptions, the dialog keys and the system commands.

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/vcl/formwidget.h"
#include "platform/vcl/progressbar.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "tests/support/gui/scripted_interaction.h"

namespace {

// Counts its destructions, so ownership faults show as a wrong count (or a crash under ASan).
struct Probe : TComponent {
    // The counter belongs to the test and must outlive the probe, since the destructor writes
    // through this pointer.
    explicit Probe(TComponent* owner, int* deaths) : TComponent(owner), deaths_(deaths) {}
    ~Probe() override { ++*deaths_; }
    int* deaths_;
};

TEST(VclComponent, OwnerDeletesItsComponentsAndAnEarlyDeleteLeavesTheList) {
    int deaths = 0;
    auto* owner = new TComponent(nullptr);
    // Both probes register with owner on construction, so the test keeps no pointer to the second
    // one and leaves its deletion to owner.
    auto* a = new Probe(owner, &deaths);
    new Probe(owner, &deaths);
    new Probe(a, &deaths);  // owned by a: goes with a
    delete a;               // leaves owner's list, takes its own component along
    EXPECT_EQ(deaths, 2);
    // Of owner's two probes only the second is left. The probe owned by a was never in this list,
    // so it doesn't count here.
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;
    EXPECT_EQ(deaths, 3);
}

// A small form of the kind the program stores: two edits, a default and a cancel button, two
// radio buttons in a box, with events bound by method name.
const TFormLayout& ProbeLayout() {
    // Each component gives its name, class, parent's name and properties; an empty parent name
    // places it on the form itself. CancelBtn has no Cancel property on purpose: the Escape test
    // first needs a form without a cancel button. The static object lives until the program ends,
    // so the returned reference stays valid for the forms built from it.
    static const TFormLayout layout{
        "TProbeForm",
        {{"Width", "300"}, {"Height", "200"}, {"Caption", "Probe"}, {"Visible", "True"},
         {"OnCreate", "FormCreate"}, {"OnClose", "FormClose"}},
        {
            {"Name1", "TEdit", "", {{"Left", "5"}, {"Top", "5"}, {"Width", "100"}, {"Height", "21"}, {"TabOrder", "0"}}},
            {"OkBtn", "TButton", "",
             {{"Left", "5"}, {"Top", "40"}, {"Width", "60"}, {"Height", "25"}, {"Default", "True"},
              {"TabOrder", "1"}, {"OnClick", "OkClick"}}},
            {"CancelBtn", "TButton", "",
             {{"Left", "70"}, {"Top", "40"}, {"Width", "60"}, {"Height", "25"}, {"TabOrder", "2"},
              {"OnClick", "CancelClick"}}},
            {"Box", "TGroupBox", "", {{"Left", "5"}, {"Top", "80"}, {"Width", "200"}, {"Height", "40"}, {"TabOrder", "3"}}},
            {"One", "TRadioButton", "Box", {{"Left", "5"}, {"Top", "10"}, {"Width", "60"}, {"Height", "17"}, {"Checked", "True"}}},
            {"Two", "TRadioButton", "Box", {{"Left", "80"}, {"Top", "10"}, {"Width", "60"}, {"Height", "17"}}},
        },
    };
    return layout;
}

// Ties a stored layout to C++ members: component names are looked up in BindComponent, event
// method names in MethodAddress and CloseMethodAddress. The handlers only count their calls, so a
// test can read from the counters which road an event took.
class TProbeForm : public TForm {
public:
    explicit TProbeForm(TComponent* owner, const TFormLayout& layout = ProbeLayout()) : TForm(owner, layout) {}

    // These stay null until AfterConstruction binds them. Binding can't happen in TForm's
    // constructor: a virtual call there wouldn't reach the overrides below, and these initialisers
    // would then reset the pointers to null.
    TEdit* Name1 = nullptr;
    TButton* OkBtn = nullptr;
    TButton* CancelBtn = nullptr;
    TGroupBox* Box = nullptr;
    TRadioButton* One = nullptr;
    TRadioButton* Two = nullptr;

    int okClicks = 0, cancelClicks = 0, creates = 0, closes = 0;
    // OnCreate runs from AfterConstruction, so a test sets throwInCreate between the constructor
    // and that call.
    bool throwInCreate = false, createFinished = false;
    // Read at each close, so a test can change the answer between two closes of the same form.
    TCloseAction closeAction = caHide;

protected:
    bool BindComponent(TComponent* c) override {
        // Stores the component in the field of that name. The field's own type decides which class
        // is accepted, so one lambda serves edits, buttons, the box and radio buttons.
        auto bind = [c](const char* name, auto*& field) {
            if (!(c->Name == name)) return false;
            // A component with the right name but another class gives null here and counts as not
            // bound, rather than leaving a pointer of the wrong type.
            field = dynamic_cast<std::remove_reference_t<decltype(field)>>(c);
            return field != nullptr;
        };
        // The first match ends the search. A name that matches none gives false, which
        // AfterConstruction turns into an exception.
        return bind("Name1", Name1) || bind("OkBtn", OkBtn) || bind("CancelBtn", CancelBtn) ||
               bind("Box", Box) || bind("One", One) || bind("Two", Two);
    }
    TNotifyEvent MethodAddress(const AnsiString& name) override {
        if (name == "OkClick") return [this](TObject*) { ++okClicks; };
        if (name == "CancelClick") return [this](TObject*) { ++cancelClicks; };
        if (name == "FormCreate")
            return [this](TObject*) {
                // Counted before the throw, so a failed OnCreate still shows as one call while
                // createFinished stays false.
                ++creates;
                if (throwInCreate) throw Exception("create failed");
                createFinished = true;
            };
        // An empty function means that the form has no such method; a layout that names one is
        // then refused with an exception.
        return {};
    }
    // OnClose has a lookup of its own because its handler takes a second argument, through which
    // it hands back what to do with the window.
    TCloseEvent CloseMethodAddress(const AnsiString& name) override {
        if (name == "FormClose") return [this](TObject*, TCloseAction& action) { ++closes; action = closeAction; };
        return {};
    }
};

class VclForm : public ::testing::Test {
protected:
    // Deleting null does nothing, so a test may end without a form. One that deletes the form
    // itself must reset the pointer, or it would be deleted twice.
    void TearDown() override { delete form; }
    TProbeForm* form = nullptr;
};

TEST_F(VclForm, StoredLayoutCreatesParentsSetsAndBindsEveryComponent) {
    form = new TProbeForm(Application);
    // A plain new doesn't make this call, so tests that create the form directly make it
    // themselves; Application->CreateForm does it for its forms.
    form->AfterConstruction();
    ASSERT_NE(form->Two, nullptr);
    EXPECT_EQ(form->creates, 1);
    EXPECT_TRUE(form->Visible);
    EXPECT_EQ(form->Width, 300);
    EXPECT_EQ(form->Height, 200);
    EXPECT_EQ(form->One->Parent.Get(), form->Box);
    EXPECT_EQ(form->Name1->Parent.Get(), form);
    EXPECT_EQ(form->OkBtn->Left, 5);
    EXPECT_EQ(form->CancelBtn->Width, 60);
    // Width and Height are the outer size: the client area is smaller.
    EXPECT_LT(FormWidget(*form)->width(), 300);
    EXPECT_TRUE(form->OkBtn->Default);
    EXPECT_TRUE(form->One->Checked);
    // Goes through the OnClick handler that the layout names only as the text "OkClick".
    form->OkBtn->Click();
    EXPECT_EQ(form->okClicks, 1);
}

TEST_F(VclForm, RadioButtonsExcludeEachOtherOnlyWithinTheirParent) {
    form = new TProbeForm(Application);
    form->AfterConstruction();
    auto* outside = new TRadioButton(form);
    outside->Parent = form;
    // Set after One was checked by the layout, so a group that wrongly spanned the whole form
    // would clear One here.
    outside->Checked = true;
    EXPECT_TRUE(form->One->Checked) << "a radio button of another parent must not clear it";
    form->Two->Checked = true;
    EXPECT_FALSE(form->One->Checked);
    EXPECT_TRUE(outside->Checked);
    // Clicking the selected button keeps it selected; code may clear every one of them.
    QTest::mouseClick(form->Two->Widget(), Qt::LeftButton);
    EXPECT_TRUE(form->Two->Checked);
    form->Two->Checked = false;
    EXPECT_FALSE(form->One->Checked);
    EXPECT_FALSE(form->Two->Checked);
}

TEST_F(VclForm, ExceptionInOnCreateIsShownSkipsTheRestAndTheFormStillShows) {
    ScriptedInteraction script;
    Application->Title = "Probe app";
    form = new TProbeForm(Application);
    // Must come before AfterConstruction, which runs OnCreate.
    form->throwInCreate = true;
    form->AfterConstruction();
    EXPECT_FALSE(form->createFinished);
    EXPECT_TRUE(form->Visible);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].type, BoxType::Exception);
    EXPECT_EQ(script.boxes[0].caption, "Probe app");
    EXPECT_EQ(script.boxes[0].text, "create failed");
}

TEST_F(VclForm, ExceptionLeavingAClickHandlerIsShownAndTheCallerGoesOn) {
    ScriptedInteraction script;
    Application->Title = "Probe app";
    form = new TProbeForm(Application);
    form->AfterConstruction();
    // Replaces the handler bound from the layout, so okClicks plays no part in this test.
    form->OkBtn->OnClick = [](TObject*) { throw Exception("click failed"); };
    QTest::mouseClick(form->OkBtn->Widget(), Qt::LeftButton);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].type, BoxType::Exception);
    EXPECT_EQ(script.boxes[0].text, "click failed");
    // Another exception type is shown too, instead of unwinding through Qt.
    form->OkBtn->OnClick = [](TObject*) { throw std::runtime_error("plain"); };
    QTest::mouseClick(form->OkBtn->Widget(), Qt::LeftButton);
    // The script keeps the earlier box, so the second exception is found at index 1.
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.boxes[1].text, "plain");
}

TEST_F(VclForm, EnterClicksTheShownDefaultButtonAndEscapeOnlyACancelButton) {
    form = new TProbeForm(Application);
    form->AfterConstruction();
    QWidget* edit = form->Name1->Widget();

    // The key goes to the edit, not to a button, so the click can only come from the form's
    // handling of dialog keys.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->okClicks, 1);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(form->cancelClicks, 0) << "no button is a cancel button yet";

    form->CancelBtn->Cancel = true;
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(form->cancelClicks, 1);

    form->OkBtn->Visible = false;
    // Key_Enter is the keypad's key and Key_Return the main one; the test uses both.
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(form->okClicks, 1) << "a hidden default button is not clicked";

    // A focused button takes Enter itself.
    form->OkBtn->Visible = true;
    // Qt reports a focus widget only within the active window, so the form is activated before the
    // button is given the focus.
    QApplication::setActiveWindow(FormWidget(*form));
    form->CancelBtn->Widget()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form->CancelBtn->Widget());
    QTest::keyClick(form->CancelBtn->Widget(), Qt::Key_Return);
    // Enter takes the count from 1 to 2 on the focused button, and okClicks stays at 1 although
    // OkBtn is shown again and is the default.
    EXPECT_EQ(form->cancelClicks, 2);
    EXPECT_EQ(form->okClicks, 1);
}

TEST_F(VclForm, SystemCommandsMinimiseRestoreAndCloseThroughOnClose) {
    form = new TProbeForm(Application);
    form->AfterConstruction();
    TMessage minimise{WM_SYSCOMMAND, SC_MINIMIZE, 0, 0};
    form->Dispatch(minimise);
    EXPECT_TRUE(form->Minimized());
    TMessage restore{WM_SYSCOMMAND, SC_RESTORE, 0, 0};
    form->Dispatch(restore);
    EXPECT_FALSE(form->Minimized());

    form->closeAction = caNone;
    TMessage close{WM_SYSCOMMAND, SC_CLOSE, 0, 0};
    form->Dispatch(close);
    EXPECT_EQ(form->closes, 1);
    EXPECT_TRUE(form->Visible) << "caNone keeps the window";

    // The window system's close request takes the same road.
    form->closeAction = caHide;
    // Reaches OnClose from Qt's side instead of through Dispatch, and the second call now answers
    // caHide, so the form goes away.
    FormWidget(*form)->close();
    EXPECT_EQ(form->closes, 2);
    EXPECT_FALSE(form->Visible);

    // A different message number that carries SC_CLOSE as its parameter: the command counts only
    // within WM_SYSCOMMAND, so closes stays at 2.
    TMessage other{WM_SYSCOMMAND + 1, SC_CLOSE, 0, 0};
    form->Dispatch(other);
    EXPECT_EQ(form->closes, 2);
}

TEST_F(VclForm, ACloseRequestWhileAnOperationPaintsWaitsUntilTheProgramIsIdle) {
    form = new TProbeForm(Application);
    form->AfterConstruction();
    auto* bar = new TProgressBar(form);
    bar->Parent = form;
    // The window system asks to close while the thread is busy and only the bar repaints.
    QCoreApplication::postEvent(FormWidget(*form), new QCloseEvent());
    bar->StepBy(10);
    bar->StepBy(10);
    EXPECT_EQ(form->closes, 0) << "closing in the middle of an operation";
    // Delivers the queued close event, standing in for the program's return to its message loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->closes, 1) << "the request is handled once the program is idle";
}

// A handler whose work ends in a box: the box's event loop delivers the window system's close. A
// handler may also run inside another's box (a click on the tray icon while a request's box is
// open); the close then waits for the outermost handler, which still has its work to finish.
TEST_F(VclForm, ACloseRequestWhileHandlersRunIsCarriedOutWhenTheOutermostReturns) {
    struct Case {
        const char* name;
        int depth;  // handlers running one inside the other
    } cases[] = {
        {"one handler", 1},
        {"a handler inside another's box", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the form of the previous case; the last one is left to TearDown.
        delete form;
        form = new TProbeForm(Application);
        form->AfterConstruction();
        // The refused close leaves the form shown, so a second request that was carried out
        // separately would raise closes to 2.
        form->closeAction = caNone;
        // Starts at -1 so that an innermost handler that never ran can't pass for one that saw no
        // close.
        int closesInside = -1;
        std::vector<int> closesAfterInnerReturns;
        // A std::function, so that the lambda can call itself. With depth 2, level 1 calls level
        // 2, which posts the requests and sees 0 closes; level 1 then records 0 and returns, and
        // only after that does closes become 1.
        std::function<void(int)> runHandler = [&](int level) {
            CallEventHandler([&] {
                if (level < c.depth) {
                    runHandler(level + 1);
                    closesAfterInnerReturns.push_back(form->closes);
                    return;
                }
                // Posted to the native window's handle, and twice, to show that repeated requests
                // end in a single close.
                QCoreApplication::postEvent(FormWidget(*form)->windowHandle(), new QCloseEvent());
                QCoreApplication::postEvent(FormWidget(*form)->windowHandle(), new QCloseEvent());
                QCoreApplication::processEvents();
                closesInside = form->closes;
            });
        };
        runHandler(1);
        EXPECT_EQ(closesInside, 0) << "closing before the handler has done its work";
        // One entry for each outer handler: none for depth 1, a single 0 for depth 2.
        EXPECT_EQ(closesAfterInnerReturns, std::vector<int>(static_cast<std::size_t>(c.depth - 1), 0))
            << "closing while an outer handler still runs";
        EXPECT_EQ(form->closes, 1) << "carried out once, when the outermost handler returned";
        // Another round of events shows that no second close was left waiting.
        QCoreApplication::processEvents();
        EXPECT_EQ(form->closes, 1);
    }
}

TEST_F(VclForm, HandleFindsOnlyLiveForms) {
    form = new TProbeForm(Application);
    const HWND handle = form->Handle();
    EXPECT_EQ(FormFromHandle(handle), form);
    delete form;
    // Keeps TearDown from deleting the form again. The saved handle is used below only as a value
    // to look up.
    form = nullptr;
    EXPECT_EQ(FormFromHandle(handle), nullptr);
}

TEST(VclPlainForm, IsHiddenUntilShownThenCentredWithItsOuterSize) {
    auto* form = new TForm(Application);
    EXPECT_FALSE(form->Visible);
    EXPECT_FALSE(FormWidget(*form)->isVisible());
    form->Caption = "Chiffrement en cours";
    // Set before the size, yet the form must be centred by its final 600 by 60, so the place has
    // to be worked out when it is shown.
    form->Position = poScreenCenter;
    form->FormStyle = fsNormal;
    form->Height = 60;
    form->Width = 600;
    form->Show();
    QWidget* widget = FormWidget(*form);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("Chiffrement en cours"));
    EXPECT_LT(widget->width(), 600) << "600 is the outer width, borders included";
    EXPECT_LT(widget->height(), 60);
    const QRect screen = widget->screen()->availableGeometry();
    // On an available area 1920 wide starting at 0, Left is (1920 - 600) / 2 = 660; with a height
    // of 1080, Top is (1080 - 60) / 2 = 510.
    EXPECT_EQ(form->Left, screen.x() + (screen.width() - 600) / 2);
    EXPECT_EQ(form->Top, screen.y() + (screen.height() - 60) / 2);
    EXPECT_EQ(widget->pos(), QPoint(form->Left, form->Top));
    delete form;
}

TEST(VclLayout, FaultsInAStoredLayoutAreRefusedWithAnException) {
    struct Case {
        const char* name;
        TFormLayout layout;
    };
    const Case cases[] = {
        {"unknown class", {"T", {}, {{"X", "TNoSuchControl", "", {}}}}},
        {"unknown property", {"T", {}, {{"Name1", "TEdit", "", {{"Colour", "red"}}}}}},
        {"missing parent", {"T", {}, {{"Name1", "TEdit", "Nowhere", {}}}}},
        {"bad number", {"T", {}, {{"Name1", "TEdit", "", {{"Left", "x"}}}}}},
        {"bad boolean", {"T", {}, {{"OkBtn", "TButton", "", {{"Default", "yes"}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These faults are thrown by the constructor, so the delete doesn't run and C++ releases
        // the memory. The delete matters only if a layout is wrongly accepted, so that the form
        // doesn't stay behind.
        EXPECT_THROW(delete new TProbeForm(Application, c.layout), Exception);
    }
    // A component without a field, or an event without a method, fails at binding.
    const TFormLayout noField{"T", {}, {{"Stray", "TEdit", "", {}}}};
    // The component itself binds, since OkBtn has a field; only the lookup of "Missing" comes back
    // empty.
    const TFormLayout noMethod{"T", {}, {{"OkBtn", "TButton", "", {{"OnClick", "Missing"}}}}};
    for (const TFormLayout* layout : {&noField, &noMethod}) {
        auto* f = new TProbeForm(Application, *layout);
        EXPECT_THROW(f->AfterConstruction(), Exception);
        // Here the constructor succeeded and only AfterConstruction threw, so the form exists and
        // must be deleted.
        delete f;
    }
}

TEST(VclApplication, FirstCreatedFormIsTheMainFormUntilItIsDestroyed) {
    // Application is shared by the tests of this program, and the first form can take the role
    // only while it is free.
    if (Application->MainForm() != nullptr) GTEST_SKIP() << "another test kept a main form";
    TProbeForm* first = nullptr;
    TProbeForm* second = nullptr;
    Application->CreateForm(first);
    Application->CreateForm(second);
    EXPECT_EQ(Application->MainForm(), first);
    EXPECT_EQ(first->creates, 1);
    delete first;
    // The second form isn't promoted when the first one goes.
    EXPECT_EQ(Application->MainForm(), nullptr);
    delete second;
}

}  // namespace

namespace {

// Run returns once the main form closes, or once Terminate is called while the window is still
// shown; a close that the form refuses keeps the loop going. A watchdog ends the loop otherwise.
TEST(VclApplication, ClosingTheMainFormOrTerminateEndsTheMessageLoop) {
    if (Application->MainForm() != nullptr) GTEST_SKIP() << "another test kept a main form";
    struct Case {
        const char* name;
        TCloseAction action;  // what the form's OnClose answers
        bool terminate;       // Terminate instead of a close
        bool ends;
    };
    // The last case also refuses to close, so its loop can end only through Terminate.
    const Case cases[] = {
        {"close, hidden", caHide, false, true},
        {"close, freed", caFree, false, true},
        {"close refused", caNone, false, false},
        {"Terminate with the window shown", caNone, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProbeForm* form = nullptr;
        Application->CreateForm(form);
        form->closeAction = c.action;
        bool watchdog = false;
        QTimer act;
        QObject::connect(&act, &QTimer::timeout, [&] {
            // The timer may fire while events are handled before the loop has started. Acting then
            // would leave Run with nothing to end it, so the timer keeps firing until a loop is
            // running.
            if (QThread::currentThread()->loopLevel() == 0) return;  // not in Run's loop yet
            // Stopped before acting, so that a refused close isn't repeated at the next timeout
            // and counted again.
            act.stop();
            if (c.terminate) Application->Terminate();
            else form->Close();
        });
        act.start(0);
        QTimer::singleShot(c.ends ? 3000 : 300, [&] {
            watchdog = true;
            QCoreApplication::exit(0);
        });
        Application->Run();
        EXPECT_EQ(watchdog, !c.ends);
        // Terminate ends the loop without asking OnClose, so that case counts no close.
        EXPECT_EQ(form->closes, c.terminate ? 0 : 1);
        // Also frees the main form's role, so that the next case's form can take it.
        delete form;
    }
}

}  // namespace
