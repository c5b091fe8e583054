#pragma once

// What the benchmarks share: medians, the register's load timed to rows on screen, the
// sqlite3 program's own time for the plain LIKE statements a search is held to, and a large
// archive seeded quickly.
#include "app_harness.h"
#include "core/card_list.h"
#include "correspondence/books_page.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/search_keeper.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace Bench {

// What one clerk's session measured, as the line of JSON its parent reads: each operation's
// times, the errors by kind, the edits kept per shared record and the edits refused.
inline void printSession(const QHash<QString, QList<double>> &times,
    const QHash<QString, int> &errors, const QHash<QString, int> &kept, int refused)
{
    using namespace Qt::StringLiterals;
    QJsonObject out;
    QJsonObject opTimes;
    for (auto it = times.cbegin(); it != times.cend(); ++it) {
        QJsonArray list;
        for (double v : it.value())
            list.append(v);
        opTimes.insert(it.key(), list);
    }
    out.insert(u"times"_s, opTimes);
    QJsonObject errorCounts;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        errorCounts.insert(it.key(), it.value());
    out.insert(u"errors"_s, errorCounts);
    QJsonObject keptEdits;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        keptEdits.insert(it.key(), it.value());
    out.insert(u"kept"_s, keptEdits);
    out.insert(u"refused"_s, refused);
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
}

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of `runs` timings of `work`, in milliseconds.
template<typename F> double medianOf(int runs, F work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.append(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// The global search of `word`, the median of `runs`.
inline double timeSearch(const QString &word, int runs)
{
    return medianOf(runs, [&word] { await(AppDatabase::instance().searchAll(word)); });
}

inline double timeLoad(BooksPage *page)
{
    QElapsedTimer timer;
    timer.start();
    await(page->load());
    page->list()->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// The same four statements that searchAll runs, as plain LIKE statements over the unfolded
// columns, and `extra` ones ("%1" standing for the LIKE pattern), each timed by the sqlite3
// program itself (".timer on"), summed per search: the floor the program's search is held to.
inline double sqliteFloor(
    const QString &path, const QString &word, int runs, const QStringList &extra = {})
{
    using namespace Qt::StringLiterals;
    const QString literal = u"'%"_s + QString(word).replace(u"'"_s, u"''"_s) + u"%'"_s;
    QString script = u".timer on\n.output /dev/null\n"_s;
    for (int r = 0; r < runs; ++r) {
        for (const SearchKeeper::Source &s : SearchKeeper::sources())
            script += SearchKeeper::plainStatement(s).replace(u"?"_s, literal) + u";\n"_s;
        for (const QString &statement : extra)
            script += statement.arg(literal) + u";\n"_s;
    }
    QProcess sqlite;
    sqlite.start(u"sqlite3"_s, {path});
    sqlite.waitForStarted();
    sqlite.write(script.toUtf8());
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(-1);
    const QString out = QString::fromUtf8(sqlite.readAllStandardOutput());
    QList<double> times;
    const QRegularExpression real(u"Run Time: real ([0-9.]+)"_s);
    for (auto it = real.globalMatch(out); it.hasNext();)
        times.append(it.next().captured(1).toDouble() * 1000);
    const int statements = int(SearchKeeper::sources().size() + extra.size());
    QList<double> perSearch;
    for (int r = 0; r + 1 <= times.size() / statements; ++r) {
        double sum = 0;
        for (int s = 0; s < statements; ++s)
            sum += times[r * statements + s];
        perSearch.append(sum);
    }
    return perSearch.isEmpty() ? -1 : median(perSearch);
}

// Fills the archive in one transaction through a connection of its own, so the setup is quick.
inline void seed(const QString &path, int employees, int letters, int documents)
{
    using namespace Qt::StringLiterals;
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"seed"_s);
    db.setDatabaseName(path);
    db.open();
    QSqlQuery q(db);
    q.exec(u"BEGIN"_s);
    const QStringList names = {u"أحمد"_s, u"محمد"_s, u"علي"_s, u"فاطمة"_s, u"زينب"_s, u"حسين"_s};
    q.prepare(u"INSERT INTO employees (fullName, jobTitle, employeeNo, nationalCardNo, phone, "
              "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
    for (int i = 1; i <= employees; ++i) {
        q.addBindValue(
            names[i % 6] + u' ' + names[(i / 6) % 6] + u" عبد الله "_s + QString::number(i));
        q.addBindValue(u"محاسب"_s);
        q.addBindValue(u"E-%1"_s.arg(i));
        q.addBindValue(u"1990%1"_s.arg(i, 8, 10, QChar(u'0')));
        q.addBindValue(u"0770%1"_s.arg(i, 7, 10, QChar(u'0')));
        q.addBindValue(u"2024-01-01T00:00:00.000"_s);
        q.addBindValue(u"2024-01-01T00:00:00.000"_s);
        q.exec();
    }
    const QStringList subjects
        = {u"طلب إجازة"_s, u"ترشيح لدورة"_s, u"تعميم إداري"_s, u"استفسار عن راتب"_s, u"نقل موظف"_s};
    for (const QString &table : {u"incoming_books"_s, u"outgoing_books"_s}) {
        const QString entity = table == u"incoming_books"_s ? u"fromEntity"_s : u"toEntity"_s;
        q.prepare(u"INSERT INTO %1 (bookNo, bookDate, %2, subject, status, attachmentPath, "
                  "createdAt) VALUES (?, ?, ?, ?, ?, ?, ?)"_s.arg(table, entity));
        for (int i = 1; i <= letters; ++i) {
            q.addBindValue(u"%1/ق"_s.arg(i));
            q.addBindValue(u"2025-03-04T00:00:00.000"_s);
            q.addBindValue(u"وزارة %1"_s.arg(i % 40));
            q.addBindValue(subjects[i % 5] + u' ' + QString::number(i));
            q.addBindValue(u"جديد"_s);
            q.addBindValue(i % 3 ? QVariant(u"incoming/1_x.pdf"_s) : QVariant());
            q.addBindValue(u"2024-01-01T00:00:00.000"_s);
            q.exec();
        }
    }
    q.prepare(u"INSERT INTO documents (employeeId, category, title, documentNo, createdAt) "
              "VALUES (?, ?, ?, ?, ?)"_s);
    for (int i = 1; i <= documents; ++i) {
        q.addBindValue(qint64(i % employees + 1));
        q.addBindValue(u"أمر تعيين"_s);
        q.addBindValue(u"وثيقة رقم %1"_s.arg(i));
        q.addBindValue(QString::number(i));
        q.addBindValue(u"2024-01-01T00:00:00.000"_s);
        q.exec();
    }
    q.exec(u"COMMIT"_s);
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"seed"_s);
}

// What the follow-up lists read: a fifth of the incoming letters await a reply, due over ten
// years up to a month ahead, nine in ten of the past ones answered (a third of those by a
// linked reply); three in ten documents expire over ten years either side of today.
inline void seedFollowUp(const QString &path, int letters, int documents)
{
    using namespace Qt::StringLiterals;
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"seed"_s);
    db.setDatabaseName(path);
    db.open();
    QSqlQuery q(db);
    q.exec(u"BEGIN"_s);
    const QDate today = QDate::currentDate();
    QSqlQuery due(db);
    due.prepare(u"INSERT INTO reply_deadlines (incomingId, replyDue) VALUES (?, ?)"_s);
    QSqlQuery done(db);
    done.prepare(u"UPDATE incoming_books SET status = 'مكتمل' WHERE id = ?"_s);
    QSqlQuery link(db);
    link.prepare(
        u"INSERT INTO reply_links (outgoingId, incomingId, incomingNo) VALUES (?, ?, ?)"_s);
    for (int i = 5; i <= letters; i += 5) {
        const int offset = 30 - (i * 7919) % 3680; // from ten years ago to a month ahead
        due.addBindValue(qint64(i));
        due.addBindValue(DateText::midnight(today.addDays(offset)));
        due.exec();
        if (offset < 0 && (i / 5) % 10 != 0) {
            if (i % 3 == 0) {
                link.addBindValue(qint64(i));
                link.addBindValue(qint64(i));
                link.addBindValue(u"%1/ق"_s.arg(i));
                link.exec();
            } else {
                done.addBindValue(qint64(i));
                done.exec();
            }
        }
    }
    QSqlQuery expiry(db);
    expiry.prepare(u"INSERT INTO document_expiry (documentId, expiryDate) VALUES (?, ?)"_s);
    for (int i = 1; i <= documents; ++i) {
        if (i % 10 >= 3) continue;
        expiry.addBindValue(qint64(i));
        expiry.addBindValue(DateText::midnight(today.addDays(3650 - (i * 7919) % 7300)));
        expiry.exec();
    }
    q.exec(u"UPDATE documents SET category = CASE id % 4 WHEN 0 THEN 'وثيقة شخصية' WHEN 1 "
           "THEN 'إجازة' WHEN 2 THEN 'أمر تعيين' ELSE 'عقوبة' END"_s);
    q.exec(u"INSERT INTO settings (key, value) VALUES ('expiryLead.وثيقة شخصية', '60')"_s);
    q.exec(u"COMMIT"_s);
    link = QSqlQuery();
    done = QSqlQuery();
    due = QSqlQuery();
    expiry = QSqlQuery();
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"seed"_s);
}

} // namespace Bench
