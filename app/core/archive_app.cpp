#include "archive_app.h"

#include "theme.h"

#include <QApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace ArchiveApp {

void configure(QApplication &app)
{
    QLocale::setDefault(locale());
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);

    // Qt's own texts (standard buttons, dialogs, context menus) in Arabic: shipped in the
    // resources, or the system's copy where the build found none.
    auto *translator = new QTranslator(&app);
    if (translator->load(u":/mizfar/translations/qtbase_ar.qm"_s)
        || translator->load(u"qtbase_ar"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        qWarning() << "Qt's Arabic translations were not found";

    Theme::apply(app);
}

QLocale locale()
{
    // Arabic whatever the system's language. Libya's Arabic writes Western digits, which the
    // program's texts use, with the standard month names; years show without a separator.
    QLocale arabic(QLocale::Arabic, QLocale::Libya);
    arabic.setNumberOptions(QLocale::OmitGroupSeparator);
    return arabic;
}

} // namespace ArchiveApp
