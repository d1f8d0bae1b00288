// The default Interaction: real, modal Qt dialogs with the class library's French button texts.
// Qt's own (non-native) file dialogs are used so the look and the behaviour are the same on every
// desktop.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "platform/vcl/interaction.h"

namespace {

// The size is passed along, so text containing a zero byte is converted whole.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

struct ButtonText {
    BoxButton button;
    const char* text;  // UTF-8
    QMessageBox::ButtonRole role;
};

// The ampersand makes the next letter the Alt shortcut, so "&Oui" answers to Alt+O.
// BoxButton::None has no entry and therefore never produces a button.
constexpr ButtonText kButtonTexts[] = {
    {BoxButton::Yes, "&Oui", QMessageBox::YesRole},
    {BoxButton::No, "&Non", QMessageBox::NoRole},
    {BoxButton::OK, "OK", QMessageBox::AcceptRole},
    {BoxButton::Cancel, "Annuler", QMessageBox::RejectRole},
    {BoxButton::Abort, "&Abandonner", QMessageBox::RejectRole},
    {BoxButton::Retry, "&Réessayer", QMessageBox::AcceptRole},
    {BoxButton::Ignore, "&Ignorer", QMessageBox::AcceptRole},
};

// The class library's filter is "description|pattern|description|pattern..."; Qt wants one
// "description (pattern)" per entry. A description without a pattern lists every file.
QStringList NameFilters(const std::string& filter) {
    const QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Steps over pairs: "Textes|*.txt|Tous" splits into three parts, so i = 0 gives "Textes
    // (*.txt)" and i = 2, which has no partner, gives "Tous (*)".
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString pattern = i + 1 < parts.size() ? parts[i + 1].trimmed() : QStringLiteral("*");
        filters << QStringLiteral("%1 (%2)").arg(description, pattern.isEmpty() ? QStringLiteral("*") : pattern);
    }
    return filters;
}

QMessageBox::Icon IconFor(BoxType type) {
    switch (type) {
        case BoxType::Warning: return QMessageBox::Warning;
        case BoxType::Error: return QMessageBox::Critical;
        case BoxType::Exception: return QMessageBox::Critical;
        case BoxType::Information: return QMessageBox::Information;
        case BoxType::Confirmation: return QMessageBox::Question;
        case BoxType::Custom: return QMessageBox::NoIcon;
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return QMessageBox::NoIcon;
}

class QtInteraction final : public Interaction {
public:
    // Builds the box from the request, remembers which Qt button stands for which BoxButton, and
    // maps the clicked one back after the modal loop ends.
    BoxButton ShowBox(const BoxRequest& request) override {
        QMessageBox box(IconFor(request.type), FromUtf8(request.caption), FromUtf8(request.text),
                        QMessageBox::NoButton, QApplication::activeWindow());
        std::vector<std::pair<QAbstractButton*, BoxButton>> made;
        // Buttons are added in request order, but Qt arranges them by role according to the
        // desktop style, so the order on screen may differ.
        for (BoxButton b : request.buttons) {
            for (const ButtonText& t : kButtonTexts) {
                if (t.button != b) continue;
                made.emplace_back(box.addButton(QString::fromUtf8(t.text), t.role), b);
            }
        }
        // The first requested button becomes the default that Enter presses. The cast holds
        // because addButton with a text and a role creates a QPushButton.
        if (!made.empty()) box.setDefaultButton(static_cast<QPushButton*>(made.front().first));
        // Qt treats Escape as a click on the box's escape button, such as the only one with
        // RejectRole, so Yes, No, Cancel then answers Cancel. With no buttons requested, Qt adds
        // its own OK, which is not in the list, and the answer is None.
        box.exec();
        for (const auto& [widget, b] : made)
            if (box.clickedButton() == widget) return b;
        return BoxButton::None;
    }

    bool OpenFile(const OpenFileRequest& request, std::string& fileName) override {
        QFileDialog dialog(QApplication::activeWindow(), FromUtf8(request.title), FromUtf8(request.initialDir));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (!request.filter.empty()) dialog.setNameFilters(NameFilters(request.filter));
        // On cancel the caller's fileName is left as it was.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        fileName = dialog.selectedFiles().front().toStdString();
        return true;
    }

    bool SelectDirectory(const SelectDirectoryRequest& request, std::string& directory) override {
        // The root is only where browsing starts; the user can move above it. An empty result
        // means the dialog was cancelled.
        const QString chosen = QFileDialog::getExistingDirectory(
            QApplication::activeWindow(), FromUtf8(request.caption), FromUtf8(request.root),
            QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty()) return false;
        directory = chosen.toStdString();
        return true;
    }
};

// Built on first use and kept until the process ends, so references to it stay valid.
QtInteraction& DefaultInteraction() {
    static QtInteraction instance;
    return instance;
}

// Borrowed pointer: whoever installs an object must keep it alive until another replaces it. Null
// means the Qt default is in force.
Interaction* g_installed = nullptr;

}  // namespace

Interaction& CurrentInteraction() { return g_installed ? *g_installed : DefaultInteraction(); }

Interaction* SetInteraction(Interaction* interaction) {
    // The result can be null, and passing it back to SetInteraction then restores the default, so
    // callers can save and restore without a special case.
    Interaction* previous = g_installed;
    g_installed = interaction;
    return previous;
}
