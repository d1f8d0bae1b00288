#include "platform/vcl/forms.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/tempfolder.h"
#include "platform/vcl/cmdline.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/formwidget.h"
#include "platform/vcl/heldclose.h"
#include "platform/vcl/interaction.h"
#include "platform/vcl/qttranslation.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/trayicon.h"

namespace {

// What the title bar and the borders add to the client area, for a form not yet shown: Qt knows
// the real frame only once the window system has framed the window, and the form is fitted to it
// then (FrameMayHaveChanged).
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;

std::set<const TForm*>& LiveForms() {
    static std::set<const TForm*> forms;
    return forms;
}

std::map<std::string, TComponentFactory>& ComponentClasses() {
    static std::map<std::string, TComponentFactory> classes = {
        {"TEdit", [](TComponent* owner) -> TComponent* { return new TEdit(owner); }},
        {"TButton", [](TComponent* owner) -> TComponent* { return new TButton(owner); }},
        {"TRadioButton", [](TComponent* owner) -> TComponent* { return new TRadioButton(owner); }},
        {"TCheckBox", [](TComponent* owner) -> TComponent* { return new TCheckBox(owner); }},
        {"TGroupBox", [](TComponent* owner) -> TComponent* { return new TGroupBox(owner); }},
        {"TLabel", [](TComponent* owner) -> TComponent* { return new TLabel(owner); }},
        {"TOpenDialog", [](TComponent* owner) -> TComponent* { return new TOpenDialog(owner); }},
        {"TTrayIcon", [](TComponent* owner) -> TComponent* { return new TTrayIcon(owner); }},
    };
    return classes;
}

bool IsEventProperty(const AnsiString& name) {
    return name.Length() > 2 && name.SubString(1, 2) == "On";
}

class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : form_(form) { WatchCloseRequests(this); }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The form decides (OnClose); Qt must not hide the window behind its back.
        event->ignore();
        if (ProgramBusy()) {
            HoldCloseRequest(this);
            return;
        }
        form_->CloseRequested();
    }

    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        const bool escape = key == Qt::Key_Escape;
        if ((enter || escape) && event->modifiers() == Qt::NoModifier && form_->HandleDialogKey(escape)) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        const QEvent::Type type = event->type();
        // A form being destroyed has nothing left to fit.
        if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) &&
            FormFromHandle(form_->Handle()) != nullptr)
            form_->FrameMayHaveChanged();
        return handled;
    }

private:
    TForm* form_;
};

// The program's icon, drawn rather than shipped: a padlock, for the title bar, the task bar and the
// notification area.
QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal u = size / 16.0;
        painter.setPen(QPen(QColor(0x40, 0x40, 0x48), 1.6 * u));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(4.5 * u, 1.5 * u, 7 * u, 9 * u), 0, 180 * 16);
        painter.drawLine(QPointF(4.5 * u, 6 * u), QPointF(4.5 * u, 7.5 * u));
        painter.drawLine(QPointF(11.5 * u, 6 * u), QPointF(11.5 * u, 7.5 * u));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xC8, 0x9B, 0x2C));
        painter.drawRoundedRect(QRectF(2.5 * u, 7 * u, 11 * u, 8 * u), 1.2 * u, 1.2 * u);
        painter.setBrush(QColor(0x40, 0x30, 0x10));
        painter.drawEllipse(QPointF(8 * u, 10.5 * u), 1.3 * u, 1.3 * u);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void EnsureProgramIcon() {
    if (qApp != nullptr && QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon());
}

// The title-bar buttons of a stored "[biSystemMenu,biMinimize,...]" set. There is no maximise
// button unless the set names one; the border stays sizeable.
Qt::WindowFlags WindowFlagsOf(const AnsiString& icons) {
    const std::string text = icons.bytes();
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (text.find("biSystemMenu") != std::string::npos) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (text.find("biMinimize") != std::string::npos) flags |= Qt::WindowMinimizeButtonHint;
    if (text.find("biMaximize") != std::string::npos) flags |= Qt::WindowMaximizeButtonHint;
    if (text.find("biHelp") != std::string::npos) flags |= Qt::WindowContextHelpButtonHint;
    return flags;
}

}  // namespace

// ---- Qt edge --------------------------------------------------------------------------------

QString ToQString(const AnsiString& text) {
    return QString::fromStdString(AnsiToUtf8(text));
}

AnsiString FromQString(const QString& text) {
    return Utf8ToAnsi(text.toStdString());
}

void CallEventHandler(const std::function<void()>& handler) {
    {
        BusyScope busy(BusyWith::EventHandler);
        try {
            handler();
        } catch (const Exception& e) {
            Application->ShowException(e);
        } catch (const std::exception& e) {
            // Qt cannot carry an exception through its event loop; show it as the loop would.
            Application->ShowException(Exception(Utf8ToAnsi(e.what())));
        }
    }
    // A close asked for while the handler ran (a request and its boxes) is carried out now.
    CarryOutHeldCloseRequests();
}

void ProcessPaintEvents() {
    {
        BusyScope paintOnly(BusyWith::PaintOnlyPass);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Outside any handler, the code running the operation is not ours to interrupt: the message
    // loop delivers the held requests once it has returned (a later paint-only pass holds them
    // again).
    PostHeldCloseRequests();
}

QWidget* FormWidget(TForm& form) {
    return form.Widget();
}

TForm* FormFromHandle(HWND handle) {
    auto* form = reinterpret_cast<const TForm*>(handle);
    return LiveForms().count(form) != 0 ? const_cast<TForm*>(form) : nullptr;
}

void RegisterComponentClass(const char* className, TComponentFactory factory) {
    ComponentClasses()[className] = std::move(factory);
}

// ---- TForm ----------------------------------------------------------------------------------

TForm::TForm(TComponent* owner)
    : TWinControl(owner),
      Position(this, &TForm::GetPosition, &TForm::SetPosition),
      FormStyle(this, &TForm::GetFormStyle, &TForm::SetFormStyle) {
    AttachWidget(new FormWindow(this));
    LiveForms().insert(this);
    visible_ = false;
    // The class library's default size of a new form.
    SetBounds(0, 0, 320, 240);
}

TForm::TForm(TComponent* owner, const TFormLayout& layout) : TForm(owner) {
    EnsureProgramIcon();
    layout_ = &layout;
    LoadLayout(layout);
}

TForm::~TForm() {
    LiveForms().erase(this);
    if (Application != nullptr) Application->ForgetForm(this);
}

void TForm::LoadLayout(const TFormLayout& layout) {
    for (const TStoredProperty& p : layout.Properties) {
        if (IsEventProperty(p.Name)) continue;
        if (!SetStoredProperty(p.Name, p.Value))
            throw Exception(AnsiString("Unknown property in stored layout: ") + p.Name);
    }
    for (const TStoredComponent& stored : layout.Components) {
        auto found = ComponentClasses().find(stored.ClassName);
        if (found == ComponentClasses().end())
            throw Exception(AnsiString("Class not registered: ") + stored.ClassName);
        TComponent* component = found->second(this);
        component->Name = stored.Name;
        if (auto* control = dynamic_cast<TControl*>(component); control != nullptr && stored.Parent != nullptr) {
            TWinControl* parent = this;
            if (*stored.Parent != '\0') {
                parent = dynamic_cast<TWinControl*>(FindComponent(stored.Parent));
                if (parent == nullptr) throw Exception(AnsiString("No parent control: ") + stored.Parent);
            }
            control->Parent = parent;
        }
        for (const TStoredProperty& p : stored.Properties) {
            if (IsEventProperty(p.Name)) continue;
            if (!component->SetStoredProperty(p.Name, p.Value))
                throw Exception(AnsiString("Unknown property in stored layout: ") + stored.Name + "." + p.Name);
        }
    }
    UpdateTabOrder();
}

void TForm::AfterConstruction() {
    if (layout_ != nullptr) {
        for (const TStoredComponent& stored : layout_->Components) {
            TComponent* component = FindComponent(stored.Name);
            if (!BindComponent(component))
                throw Exception(AnsiString("No field for component: ") + stored.Name);
            for (const TStoredProperty& p : stored.Properties) {
                if (!IsEventProperty(p.Name)) continue;
                TNotifyEvent handler = MethodAddress(p.Value);
                auto* control = dynamic_cast<TControl*>(component);
                if (!handler || control == nullptr || !control->SetStoredEvent(p.Name, handler))
                    throw Exception(AnsiString("Cannot bind event: ") + stored.Name + "." + p.Name);
            }
        }
        for (const TStoredProperty& p : layout_->Properties) {
            const AnsiString event = p.Name;
            bool bound = false;
            if (event == "OnCreate") bound = static_cast<bool>(OnCreate = MethodAddress(p.Value));
            else if (event == "OnClose") bound = static_cast<bool>(OnClose = CloseMethodAddress(p.Value));
            else if (!IsEventProperty(event)) continue;
            if (!bound) throw Exception("Cannot bind event: " + event);
        }
    }
    // An exception in OnCreate is shown and skips only the rest of OnCreate.
    if (OnCreate) CallEventHandler([this] { OnCreate(this); });
    if (storedVisible_) Show();
}

bool TForm::BindComponent(TComponent*) {
    return false;
}

TNotifyEvent TForm::MethodAddress(const AnsiString&) {
    return {};
}

TCloseEvent TForm::CloseMethodAddress(const AnsiString&) {
    return {};
}

bool TForm::SetStoredProperty(const AnsiString& property, const AnsiString& value) {
    if (property == "Position") {
        if (value == "poScreenCenter") position_ = poScreenCenter;
        else if (value == "poDesigned") position_ = poDesigned;
        else return false;
        return true;
    }
    if (property == "Visible") {
        // Stored Visible shows the form once it is created, not while it is loading.
        storedVisible_ = value == "True";
        return true;
    }
    if (property == "Font.Height") {
        // A negative height is the character height in pixels, as the stored layouts give it.
        QFont font = widget_->font();
        font.setPixelSize(std::max(1, std::abs(StrToInt(value))));
        widget_->setFont(font);
        return true;
    }
    if (property == "Font.Name") {
        // The stored layouts name a narrow Windows dialog font, rarely installed here; the
        // default family, condensed, keeps the stored widths wide enough for the captions.
        QFont font = widget_->font();
        const QString family = ToQString(value);
        if (QFontDatabase::hasFamily(family)) font.setFamily(family);
        else font.setStretch(QFont::SemiCondensed);
        widget_->setFont(font);
        return true;
    }
    if (property == "BorderIcons") {
        widget_->setWindowFlags(WindowFlagsOf(value));
        return true;
    }
    // Settings that shape only the look of a Windows window; Qt draws its own.
    if (property == "BorderStyle" || property == "Color" ||
        property == "OldCreateOrder" ||
        property == "PixelsPerInch" || property == "ClientWidth" || property == "ClientHeight")
        return true;
    return TWinControl::SetStoredProperty(property, value);
}

void TForm::SetCaption(const AnsiString& value) {
    caption_ = value;
    widget_->setWindowTitle(ToQString(value));
}

void TForm::SetFormStyle(const TFormStyle& value) {
    formStyle_ = value;
    widget_->setWindowFlag(Qt::WindowStaysOnTopHint, value == fsStayOnTop);
}

void TForm::ApplyBounds() {
    // Width and Height are the outer size, title bar and borders included. A shown window has the
    // frame the window system gave it, none at all without a window manager.
    frameReal_ = widget_->isVisible();
    if (frameReal_) {
        frameWidth_ = widget_->frameGeometry().width() - widget_->geometry().width();
        frameHeight_ = widget_->frameGeometry().height() - widget_->geometry().height();
    } else {
        frameWidth_ = kFrameWidth;
        frameHeight_ = kFrameHeight;
    }
    widget_->resize(std::max(1, width_ - frameWidth_), std::max(1, height_ - frameHeight_));
    if (position_ != poScreenCenter) widget_->move(left_, top_);
}

void TForm::FrameMayHaveChanged() {
    if (!widget_->isVisible()) return;
    const int frameWidth = widget_->frameGeometry().width() - widget_->geometry().width();
    const int frameHeight = widget_->frameGeometry().height() - widget_->geometry().height();
    if (frameReal_ && frameWidth == frameWidth_ && frameHeight == frameHeight_) return;
    ApplyBounds();
    if (position_ == poScreenCenter) CentreOnScreen();
}

void TForm::PlaceOnScreen() {
    if (position_ != poScreenCenter || placed_) return;
    placed_ = true;
    CentreOnScreen();
}

void TForm::CentreOnScreen() {
    QScreen* screen = widget_->screen() != nullptr ? widget_->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    left_ = area.x() + (area.width() - width_) / 2;
    top_ = area.y() + (area.height() - height_) / 2;
    // A window's position is that of its frame.
    widget_->move(left_, top_);
}

void TForm::SetVisible(const bool& value) {
    if (value) Show();
    else Hide();
}

void TForm::Show() {
    visible_ = true;
    PlaceOnScreen();
    widget_->show();
    widget_->raise();
    widget_->activateWindow();
    // Paint now: the caller may keep the thread busy for a long time after this returns.
    ProcessPaintEvents();
    widget_->repaint();
}

void TForm::Hide() {
    visible_ = false;
    widget_->hide();
}

bool TForm::Minimized() const {
    return widget_->isMinimized();
}

void TForm::Close() {
    const bool isMain = Application != nullptr && Application->MainForm() == this;
    TCloseAction action = isMain ? caFree : caHide;
    if (OnClose) OnClose(this, action);
    switch (action) {
    case caNone:
        return;
    case caMinimize:
        widget_->showMinimized();
        return;
    case caHide:
    case caFree:
        Hide();
        if (isMain) Application->Terminate();
        return;
    }
}

void TForm::CloseRequested() {
    CallEventHandler([this] { Close(); });
}

bool TForm::HandleDialogKey(bool escape) {
    if (!escape) {
        // Enter clicks the focused button itself, else the form's default button.
        QWidget* focus = QApplication::focusWidget();
        if (auto* pushButton = qobject_cast<QPushButton*>(focus); pushButton != nullptr && widget_->isAncestorOf(focus)) {
            pushButton->click();
            return true;
        }
    }
    std::vector<TButton*> buttons;
    std::function<void(const TWinControl*)> collect = [&](const TWinControl* parent) {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            if (auto* b = dynamic_cast<TButton*>(c)) buttons.push_back(b);
            if (auto* w = dynamic_cast<TWinControl*>(c)) collect(w);
        }
    };
    collect(this);
    for (TButton* b : buttons) {
        const bool wanted = escape ? b->Cancel.Get() : b->Default.Get();
        if (wanted && b->Visible && b->Widget() != nullptr && b->Widget()->isEnabled()) {
            // A click by key is an event handler like a click by mouse.
            CallEventHandler([b] { b->Click(); });
            return true;
        }
    }
    return false;
}

void TForm::Dispatch(TMessage& message) {
    message.Result = 0;
    if (message.Msg != WM_SYSCOMMAND) return;
    // The low four bits of a system command are the window system's own.
    switch (message.WParam & 0xFFF0) {
    case SC_MINIMIZE:
        widget_->showMinimized();
        break;
    case SC_CLOSE:
        Close();
        break;
    case SC_RESTORE:
        widget_->showNormal();
        widget_->raise();
        widget_->activateWindow();
        break;
    default:
        break;
    }
}

HWND TForm::Handle() const {
    return reinterpret_cast<HWND>(const_cast<TForm*>(this));
}

// ---- TApplication ---------------------------------------------------------------------------

TApplication* Application = new TApplication();

TApplication::TApplication() : TComponent(nullptr), Title(this, &TApplication::GetTitle, &TApplication::SetTitle) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    if (QApplication::instance() == nullptr) {
        static int argc = 0;
        static char** argv = nullptr;
        CommandLineArguments(argc, argv);
        new QApplication(argc, argv);
        ownsQtApplication_ = true;
        EnsureProgramIcon();
        // A run that was killed left its temporary folder, with what it had decrypted; it goes as
        // the program starts, before anything else can read it.
        RemoveAbandonedTempFolders();
    }
    // Also for a Qt application made by someone else (the tests): the dialogs are French either way.
    InstallQtFrenchTranslation();
}

void TApplication::NoteCreatedForm(TForm* form) {
    if (mainForm_ == nullptr) mainForm_ = form;
}

void TApplication::ForgetForm(TForm* form) {
    if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::Run() {
    if (QApplication::instance() == nullptr) Initialize();
    if (mainForm_ != nullptr && !mainForm_->Visible) mainForm_->Show();
    QApplication::exec();
}

void TApplication::ShowException(const Exception& exception) {
    BoxRequest request{BoxType::Exception, AnsiToUtf8(title_), AnsiToUtf8(exception.Message), {BoxButton::OK}};
    (void)CurrentInteraction().ShowBox(request);  // the box has one button; nothing to decide
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TApplication::Terminate() {
    // Ends the loop without asking the windows: Qt's quit() would first send each one a close
    // request, running its OnClose, and a form that refuses it would keep the loop going.
    QCoreApplication::exit(0);
}

void TApplication::Minimize() {
    if (mainForm_ != nullptr) mainForm_->Widget()->showMinimized();
}

void TApplication::Restore() {
    if (mainForm_ == nullptr) return;
    QWidget* w = mainForm_->Widget();
    w->showNormal();
    w->raise();
    w->activateWindow();
}
