#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

class QWidget;

// Opens another page of the home screen from a page that does not know it (a dashboard tile,
// a search result): the home screen says how while it is shown. A page with sections shows
// the one named through its invokable showSection(QString).
namespace PageLinks {

// The home screen's page for `key`, selected and shown, or null when the session may not
// open it.
using Opener = std::function<QWidget *(const QString &key)>;
void setOpener(Opener opener);

// Shows the page (and its `section`, when given); false when there is no such page here.
bool open(const QString &key, const QString &section = {});

// Opens one letter ("incoming", "outgoing") in its dialog over `context`, from a place that
// does not know the registers (a warning of a file attached twice). The home screen says how
// while it is shown.
using RecordOpener = std::function<QCoro::Task<>(QWidget *context, QString kind, qint64 id)>;
void setRecordOpener(RecordOpener open);
// Whether the session may open letters of that kind here.
bool canOpenRecord(const QString &kind);
QCoro::Task<> openRecord(QWidget *context, QString kind, qint64 id);

} // namespace PageLinks
