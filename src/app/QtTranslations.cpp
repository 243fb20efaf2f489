/*
 * Loads the toolkit's Simplified Chinese catalogue from its own translations folder and installs
 * it on the application.
 */
#include "app/QtTranslations.h"

#include "support/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tessarin {

QTranslator* installQtTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        logLine(QStringLiteral("Qt's Chinese translations are missing from %1; its standard "
                               "texts stay in English")
                    .arg(folder));
        // The translator is not installed at this point, so deleting it leaves the application as
        // it was.
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace tessarin
