/*
 * Builds the form layer's standard controls on Qt widgets. Constructors create the widget, hand it
 * to AttachWidget and, for controls that report user actions, connect a Qt signal that runs the
 * control's event method through CallEventHandler. Text and checked state live in the widget
 * itself, so the static_casts on widget_ rely on the type the constructor attached. Stored layouts
 * arrive as text: a class handles the names it knows and passes the others to its base.
 */
#include "platform/vcl/stdctrls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/formwidget.h"

namespace {

// Accepts just these two spellings; anything else, an empty value included, throws instead of
// quietly counting as false.
bool ParseStoredBool(const AnsiString& value) {
    if (value == "True") return true;
    if (value == "False") return false;
    throw Exception("Invalid boolean in stored layout: " + value);
}

// A radio button that the user can select but not clear by clicking it again; clearing the others
// of the same parent is the control's job, not Qt's, so that code may clear every one of them.
class RadioWidget : public QRadioButton {
public:
    explicit RadioWidget(TRadioButton* owner) : owner_(owner) { setAutoExclusive(false); }

protected:
    // Qt calls this during a click, before it emits clicked, so the siblings are already cleared
    // when OnClick runs. Going through Checked sets the button instead of toggling it.
    void nextCheckState() override { owner_->Checked = true; }

private:
    TRadioButton* owner_;
};

// The edit box's own style, the application's in every respect but the character that stands for
// each typed one: Qt's styles draw a round bullet, the control shows its PasswordChar.
class PasswordCharStyle : public QProxyStyle {
public:
    explicit PasswordCharStyle(QChar shown) : shown_(shown) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // The hint is returned as an int, so the character travels as its UTF-16 code.
        if (hint == SH_LineEdit_PasswordCharacter) return shown_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar shown_;
};

}  // namespace

// ---- TEdit ----------------------------------------------------------------------------------

TEdit::TEdit(TComponent* owner)
    : TWinControl(owner),
      Text(this, &TEdit::GetText, &TEdit::SetText),
      PasswordChar(this, &TEdit::GetPasswordChar, &TEdit::SetPasswordChar) {
    auto* edit = new QLineEdit();
    AttachWidget(edit);
    // textEdited fires for the user's edits but not for setText or clear, which is why SetText and
    // Clear call Change themselves; textChanged would run OnChange twice there.
    QObject::connect(edit, &QLineEdit::textEdited, [this] { CallEventHandler([this] { Change(); }); });
}

AnsiString TEdit::GetText() const {
    return FromQString(static_cast<QLineEdit*>(widget_)->text());
}

std::string TEdit::TextUtf8() const {
    return static_cast<QLineEdit*>(widget_)->text().toStdString();
}

void TEdit::SetText(const AnsiString& value) {
    // As the class library does, an assignment of the text already shown changes nothing.
    if (GetText() == value) return;
    static_cast<QLineEdit*>(widget_)->setText(ToQString(value));
    Change();
}

void TEdit::Clear() {
    // Clearing always tells the edit box, so OnChange runs even when it was empty.
    static_cast<QLineEdit*>(widget_)->clear();
    Change();
}

void TEdit::Change() {
    if (OnChange) OnChange(this);
}

void TEdit::SetPasswordChar(const char& value) {
    passwordChar_ = value;
    auto* edit = static_cast<QLineEdit*>(widget_);
    // The echo mode alone decides whether text is hidden. After a return to '\0' an installed
    // style may stay, since Normal mode draws the text as it is.
    edit->setEchoMode(value == '\0' ? QLineEdit::Normal : QLineEdit::Password);
    if (value == '\0') return;
    // The style is the edit box's child, so it goes with it; the old one is no longer used.
    QStyle* previous = edit->style();
    // The byte is converted from Windows-1252 before the style gets it: '\x95', for example,
    // becomes U+2022.
    auto* style = new PasswordCharStyle(ToQString(AnsiString(std::string(1, value))).front());
    // setStyle does not take ownership, so the parent must be set here.
    style->setParent(edit);
    edit->setStyle(style);
    // Without a style of its own the edit box returns the application's, which has another parent
    // and must survive. Deletion waits until the new style is installed, so the widget never
    // points to a freed one.
    if (previous->parent() == edit) delete previous;
}

bool TEdit::SetStoredProperty(const AnsiString& property, const AnsiString& value) {
    if (property == "PasswordChar") {
        // AnsiString counts from 1, so value[1] is the first character; an empty value means plain
        // text.
        PasswordChar = value.IsEmpty() ? '\0' : value[1];
        return true;
    }
    if (property == "Text") {
        // Writes to the widget directly, not through Text, so loading a layout does not run
        // OnChange.
        static_cast<QLineEdit*>(widget_)->setText(ToQString(value));
        return true;
    }
    return TWinControl::SetStoredProperty(property, value);
}

bool TEdit::SetStoredEvent(const AnsiString& event, const TNotifyEvent& handler) {
    if (event == "OnChange") {
        OnChange = handler;
        return true;
    }
    return TWinControl::SetStoredEvent(event, handler);
}

// ---- buttons --------------------------------------------------------------------------------

TButtonControl::TButtonControl(TComponent* owner) : TWinControl(owner) {}

void TButtonControl::Click() {
    if (OnClick) OnClick(this);
}

void TButtonControl::SetCaption(const AnsiString& value) {
    caption_ = value;
    // This class attaches no widget; the derived constructor must have attached some
    // QAbstractButton before a caption is set.
    static_cast<QAbstractButton*>(widget_)->setText(ToQString(value));
}

bool TButtonControl::SetStoredEvent(const AnsiString& event, const TNotifyEvent& handler) {
    if (event == "OnClick") {
        OnClick = handler;
        return true;
    }
    return TWinControl::SetStoredEvent(event, handler);
}

TButton::TButton(TComponent* owner)
    : TButtonControl(owner),
      Default(this, &TButton::GetDefault, &TButton::SetDefault),
      Cancel(this, &TButton::GetCancel, &TButton::SetCancel),
      ModalResult(this, &TButton::GetModalResult, &TButton::SetModalResult) {
    auto* button = new QPushButton();
    AttachWidget(button);
    QObject::connect(button, &QPushButton::clicked, [this] { CallEventHandler([this] { Click(); }); });
}

void TButton::SetDefault(const bool& value) {
    default_ = value;
    static_cast<QPushButton*>(widget_)->setDefault(value);
}

bool TButton::SetStoredProperty(const AnsiString& property, const AnsiString& value) {
    if (property == "Default") Default = ParseStoredBool(value);
    else if (property == "Cancel") Cancel = ParseStoredBool(value);
    else if (property == "ModalResult") ModalResult = StrToInt(value);
    else return TButtonControl::SetStoredProperty(property, value);
    return true;
}

TRadioButton::TRadioButton(TComponent* owner)
    : TButtonControl(owner), Checked(this, &TRadioButton::GetChecked, &TRadioButton::SetChecked) {
    auto* radio = new RadioWidget(this);
    AttachWidget(radio);
    // clicked, unlike toggled, is not emitted by setChecked, so assigning Checked in code does not
    // run OnClick.
    QObject::connect(radio, &QRadioButton::clicked, [this] { CallEventHandler([this] { Click(); }); });
}

bool TRadioButton::GetChecked() const {
    return static_cast<QRadioButton*>(widget_)->isChecked();
}

void TRadioButton::SetChecked(const bool& value) {
    static_cast<QRadioButton*>(widget_)->setChecked(value);
    // Clearing a button leaves its siblings alone, so a group may have none checked. Without a
    // parent there is no group to search.
    if (!value || parent_ == nullptr) return;
    for (int i = 0; i < parent_->ControlCount(); ++i) {
        auto* other = dynamic_cast<TRadioButton*>(parent_->Controls(i));
        // With A checked among A, B and C, setting C checks C first and then unchecks A and B, so
        // both A and C are briefly checked.
        if (other != nullptr && other != this) static_cast<QRadioButton*>(other->Widget())->setChecked(false);
    }
}

bool TRadioButton::SetStoredProperty(const AnsiString& property, const AnsiString& value) {
    if (property == "Checked") {
        Checked = ParseStoredBool(value);
        return true;
    }
    return TButtonControl::SetStoredProperty(property, value);
}

TCheckBox::TCheckBox(TComponent* owner)
    : TButtonControl(owner), Checked(this, &TCheckBox::GetChecked, &TCheckBox::SetChecked) {
    auto* box = new QCheckBox();
    AttachWidget(box);
    // Qt has already switched the box when clicked arrives, so OnClick reads the new Checked.
    QObject::connect(box, &QCheckBox::clicked, [this] { CallEventHandler([this] { Click(); }); });
}

bool TCheckBox::GetChecked() const {
    return static_cast<QCheckBox*>(widget_)->isChecked();
}

void TCheckBox::SetChecked(const bool& value) {
    static_cast<QCheckBox*>(widget_)->setChecked(value);
}

bool TCheckBox::SetStoredProperty(const AnsiString& property, const AnsiString& value) {
    if (property == "Checked") {
        Checked = ParseStoredBool(value);
        return true;
    }
    return TButtonControl::SetStoredProperty(property, value);
}

// ---- TGroupBox, TLabel ----------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
    AttachWidget(new QGroupBox());
}

void TGroupBox::SetParent(TWinControl* const& parent) {
    TWinControl::SetParent(parent);
    // lower() reorders the widget among the children of its current Qt parent, so it has to follow
    // the base call.
    if (widget_ != nullptr) widget_->lower();
}

void TGroupBox::SetCaption(const AnsiString& value) {
    caption_ = value;
    static_cast<QGroupBox*>(widget_)->setTitle(ToQString(value));
}

TLabel::TLabel(TComponent* owner) : TControl(owner), AutoSize(this, &TLabel::GetAutoSize, &TLabel::SetAutoSize) {
    auto* label = new QLabel();
    // By default QLabel guesses the format, and a caption such as "<b>x</b>" would be rendered as
    // markup.
    label->setTextFormat(Qt::PlainText);
    AttachWidget(label);
}

void TLabel::SetCaption(const AnsiString& value) {
    caption_ = value;
    static_cast<QLabel*>(widget_)->setText(ToQString(value));
    // Must follow setText, because the size hint is computed from the text the label holds.
    FitToText();
}

// Switching on fits the label at once; switching off keeps its present size.
void TLabel::SetAutoSize(const bool& value) {
    autoSize_ = value;
    FitToText();
}

void TLabel::FitToText() {
    if (!autoSize_) return;
    const QSize size = static_cast<QLabel*>(widget_)->sizeHint();
    // The top left corner stays put, so a longer caption grows to the right.
    SetBounds(left_, top_, size.width(), size.height());
}

bool TLabel::SetStoredProperty(const AnsiString& property, const AnsiString& value) {
    if (property == "AutoSize") {
        AutoSize = ParseStoredBool(value);
        return true;
    }
    return TControl::SetStoredProperty(property, value);
}
