#pragma once
// Forms and the application object. A TForm is a top-level window; it may be built from a stored
// layout (TFormLayout) or be a plain form filled in by code. TApplication owns the Qt application,
// the forms and the message loop; an exception that leaves an event handler is shown in its
// standard exception box and the loop goes on.

#include <cstdint>
#include <functional>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/classes.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/layout.h"

// A window handle, opaque outside the layer (see formwidget.h).
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

struct TMessage {
    unsigned Msg;
    std::uintptr_t WParam;
    std::intptr_t LParam;
    std::intptr_t Result;
};

inline constexpr unsigned WM_SYSCOMMAND = 0x0112;
inline constexpr std::uintptr_t SC_MINIMIZE = 0xF020;
inline constexpr std::uintptr_t SC_CLOSE = 0xF060;
inline constexpr std::uintptr_t SC_RESTORE = 0xF120;

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

class TForm : public TWinControl {
public:
    // A plain form without a stored layout: hidden, empty, with the layer's default size.
    explicit TForm(TComponent* owner);
    // A form built from its stored layout: components created, parented and set; fields, events,
    // OnCreate and the stored Visible are applied by AfterConstruction.
    TForm(TComponent* owner, const TFormLayout& layout);
    ~TForm() override;

    Property<TPosition> Position;
    Property<TFormStyle> FormStyle;
    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

    // Shows the form modeless and returns at once; the window is painted before it returns.
    void Show();
    void Hide();
    // Runs OnClose, then hides the form (caHide) or, for the main form, ends the message loop.
    void Close();
    bool Minimized() const;

    // The form's message map. WM_SYSCOMMAND with SC_MINIMIZE, SC_CLOSE or SC_RESTORE minimises,
    // closes (OnClose runs) or restores the window; other messages are ignored.
    virtual void Dispatch(TMessage& message);

    HWND Handle() const;

    // Completes construction: binds the stored layout's fields and events, runs OnCreate (an
    // exception there is shown and the rest of it skipped) and shows the form when the layout
    // says Visible. TApplication::CreateForm calls it once the constructor has returned.
    virtual void AfterConstruction();

    bool SetStoredProperty(const AnsiString& property, const AnsiString& value) override;

    // Enter and Escape on the form: the focused button, else the default (or cancel) button.
    bool HandleDialogKey(bool escape);
    // Called when the window system asks the window to close (title bar, Alt+F4).
    void CloseRequested();
    // Called when the window was shown, moved or resized: once the window system has framed it,
    // the outer size is made Width x Height with the frame it really gave (and the window centred
    // again when its Position asks for that).
    void FrameMayHaveChanged();

protected:
    // Points the derived form's published field at a stored component; false when it has none.
    virtual bool BindComponent(TComponent* component);
    // The published method of that name, as a notify or a close handler; empty when none.
    virtual TNotifyEvent MethodAddress(const AnsiString& name);
    virtual TCloseEvent CloseMethodAddress(const AnsiString& name);

    void SetCaption(const AnsiString& value) override;
    void SetVisible(const bool& value) override;
    void ApplyBounds() override;

private:
    void LoadLayout(const TFormLayout& layout);
    TPosition GetPosition() const { return position_; }
    void SetPosition(const TPosition& value) { position_ = value; }
    TFormStyle GetFormStyle() const { return formStyle_; }
    void SetFormStyle(const TFormStyle& value);
    void PlaceOnScreen();
    void CentreOnScreen();

    const TFormLayout* layout_ = nullptr;
    TPosition position_ = poDesigned;
    TFormStyle formStyle_ = fsNormal;
    bool storedVisible_ = false;
    bool placed_ = false;
    // The frame that the last ApplyBounds took off Width and Height, and whether the window system
    // gave it (rather than it being guessed for a window not yet shown).
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    bool frameReal_ = false;
};

// Registers a class that stored layouts may name; the layer registers its own controls.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterComponentClass(const char* className, TComponentFactory factory);

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Creates the Qt application unless one exists already (the tests make their own), and gives
    // Qt's own dialogs and standard buttons their French texts, whatever the user's locale.
    void Initialize();

    Property<AnsiString> Title;

    // Constructs the form with this application as owner, stores it in `reference`, makes the first
    // form created the main form, then completes its construction (OnCreate, stored Visible).
    template <class T>
    void CreateForm(T*& reference) {
        T* form = new T(this);
        reference = form;
        NoteCreatedForm(form);
        form->AfterConstruction();
    }

    // Shows the main form and runs the message loop until Terminate.
    void Run();
    // The standard exception box: the message, with the application title as caption.
    void ShowException(const Exception& exception);
    // Handles the window messages waiting now, then returns.
    void ProcessMessages();
    void Terminate();
    void Minimize();
    void Restore();

    TForm* MainForm() const { return mainForm_; }

private:
    friend class TForm;
    void NoteCreatedForm(TForm* form);
    AnsiString GetTitle() const { return title_; }
    void SetTitle(const AnsiString& value) { title_ = value; }

    void ForgetForm(TForm* form);

    AnsiString title_;
    TForm* mainForm_ = nullptr;
    bool ownsQtApplication_ = false;
};

// The one application object; it lives until the process ends.
extern TApplication* Application;
