/*
 * Shows the state of the server connection as an icon and a short text. The constructor builds
 * both labels and subscribes to the database's connectionChanged signal; each signal goes through
 * show(), which stores the state behind isLost() and updates icon, text, colours and tooltip
 * together.
 */
#include "connection_indicator.h"

#include "data/app_database.h"
#include "data/database_events.h"
#include "data/date_text.h"
#include "icons.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

ConnectionIndicator::ConnectionIndicator(QWidget *parent)
    : QWidget(parent)
    , _icon(new QLabel)
    , _text(new QLabel)
{
    setObjectName(u"connectionIndicator"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(_icon);
    _text->setObjectName(u"connectionText"_s);
    row->addWidget(_text);
    connect(&AppDatabase::instance().events(), &DatabaseEvents::connectionChanged, this,
        [this](bool connected, const QString &reason) { show(connected, reason); });
    // The labels are still blank here, so the connected look is assumed until the first signal
    // arrives.
    show(true, QString());
}

void ConnectionIndicator::show(bool connected, const QString &reason)
{
    _lost = !connected;
    const Theme::Colors &c = Theme::colors();
    const std::optional<ServerAddress> server = AppDatabase::instance().server();
    // Without a server address the name stays empty, and the connected tooltip ends after its
    // fixed words.
    const QString name = server ? isolated(server->name()) : QString();
    _icon->setPixmap(Icons::pixmap(
        connected ? u"cloud_done"_s : u"cloud_off"_s, 20, connected ? c.primary : c.error));
    _text->setText(
        connected ? u"خادم المكتب"_s : u"انقطع الاتصال بخادم المكتب؛ تجري إعادة المحاولة"_s);
    _text->setStyleSheet(u"color: %1;"_s.arg((connected ? c.muted : c.error).name()));
    setToolTip(connected ? u"يعمل هذا الجهاز على أرشيف خادم المكتب %1"_s.arg(name) : reason);
    setAccessibleName(_text->text());
}
