#pragma once

class QCoreApplication;
class QTranslator;

namespace tessarin {

// Puts Qt's own texts (standard buttons, text-field menus, file dialogs) into Chinese like every
// other text, from the catalogues Qt was installed with (Debian: qt6-translations-l10n). Returns
// the installed translator, owned by `app`, or nullptr (logged) when the catalogue is missing:
// the program still works, with those texts in English.
QTranslator* installQtTranslations(QCoreApplication& app);

} // namespace tessarin
