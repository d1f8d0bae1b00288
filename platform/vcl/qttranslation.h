#pragma once
// Inside the layer only: the texts of Qt's own dialogs and standard buttons (file dialog, folder
// browser, line-edit menu) in French, as the class library's French edition shows them, whatever
// the user's locale.

// Installs Qt's French translation (qtbase_fr, from Qt's translations folder) into the running Qt
// application, once. Where the translation is not installed, Qt's own texts stay; nothing is
// reported.
void InstallQtFrenchTranslation();
