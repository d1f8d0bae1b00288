/*
 * Loads Qt's French texts and remembers success in a static pointer; a call without an application
 * object or a failed load leaves it null, so a later call tries again.
 */
#include "platform/vcl/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

void InstallQtFrenchTranslation() {
    static QTranslator* installed = nullptr;
    if (installed != nullptr || QCoreApplication::instance() == nullptr) return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
}
