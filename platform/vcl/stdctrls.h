#pragma once
// Standard controls: edit box, push button, radio button, check box, group box and label.

#include <string>

#include "platform/vcl/controls.h"

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);

    // Setting a different text runs OnChange, as typing does; Clear always runs it.
    Property<AnsiString> Text;
    // '\0' shows the text; any other character is shown in place of each typed one.
    Property<char> PasswordChar;
    TNotifyEvent OnChange;

    void Clear();
    // The text exactly as typed, in UTF-8, for callers that must not accept a "?" substitution.
    std::string TextUtf8() const;

    bool SetStoredProperty(const AnsiString& property, const AnsiString& value) override;
    bool SetStoredEvent(const AnsiString& event, const TNotifyEvent& handler) override;

    // Runs OnChange (an exception there is shown by the application).
    void Change();

protected:
    AnsiString GetCaption() const override { return GetText(); }
    void SetCaption(const AnsiString& value) override { SetText(value); }

private:
    AnsiString GetText() const;
    void SetText(const AnsiString& value);
    char GetPasswordChar() const { return passwordChar_; }
    void SetPasswordChar(const char& value);

    char passwordChar_ = '\0';
};

// A button that can be clicked by code, by the mouse, or by the keyboard.
class TButtonControl : public TWinControl {
public:
    explicit TButtonControl(TComponent* owner);
    TNotifyEvent OnClick;
    // Runs OnClick as a click would.
    virtual void Click();
    bool SetStoredEvent(const AnsiString& event, const TNotifyEvent& handler) override;

protected:
    void SetCaption(const AnsiString& value) override;
};

class TButton : public TButtonControl {
public:
    explicit TButton(TComponent* owner);

    // Enter clicks the default button while it is shown (unless another button has the focus).
    Property<bool> Default;
    // Escape clicks a cancel button.
    Property<bool> Cancel;
    Property<int> ModalResult;  // kept; a form shown modeless ends nothing with it

    bool SetStoredProperty(const AnsiString& property, const AnsiString& value) override;

private:
    bool GetDefault() const { return default_; }
    void SetDefault(const bool& value);
    bool GetCancel() const { return cancel_; }
    void SetCancel(const bool& value) { cancel_ = value; }
    int GetModalResult() const { return modalResult_; }
    void SetModalResult(const int& value) { modalResult_ = value; }

    bool default_ = false;
    bool cancel_ = false;
    int modalResult_ = 0;
};

// Setting Checked to true clears the other radio buttons of the same parent.
class TRadioButton : public TButtonControl {
public:
    explicit TRadioButton(TComponent* owner);
    Property<bool> Checked;
    bool SetStoredProperty(const AnsiString& property, const AnsiString& value) override;

private:
    bool GetChecked() const;
    void SetChecked(const bool& value);
};

class TCheckBox : public TButtonControl {
public:
    explicit TCheckBox(TComponent* owner);
    Property<bool> Checked;
    bool SetStoredProperty(const AnsiString& property, const AnsiString& value) override;

private:
    bool GetChecked() const;
    void SetChecked(const bool& value);
};

// A frame, drawn beneath its siblings so that controls placed over it stay clickable.
class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);

protected:
    void SetCaption(const AnsiString& value) override;
    void SetParent(TWinControl* const& parent) override;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    // The label takes the size of its text whenever the caption changes.
    Property<bool> AutoSize;
    bool SetStoredProperty(const AnsiString& property, const AnsiString& value) override;

protected:
    void SetCaption(const AnsiString& value) override;

private:
    bool GetAutoSize() const { return autoSize_; }
    void SetAutoSize(const bool& value);
    void FitToText();

    bool autoSize_ = true;
};
