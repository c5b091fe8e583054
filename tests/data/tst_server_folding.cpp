// The search's folding rule as a function of a PostgreSQL server (a real one, started by the
// test): it folds exactly as the program does, and indexes can be made over what it gives.
#include "arabic_folding.h"
#include "folding_pairs.h"
#include "pg_server.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString connectionName = u"folding"_s;

} // namespace

class TstServerFolding : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgServer> _server;

    QSqlDatabase db() const { return QSqlDatabase::database(connectionName); }

    // The one value of a statement.
    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        query.prepare(sql);
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec() || !query.next()) {
            qWarning().noquote() << sql.left(200) << query.lastError().text();
            return {};
        }
        return query.value(0);
    }

    bool exec(const QString &sql)
    {
        QSqlQuery query(db());
        if (query.exec(sql)) return true;
        qWarning().noquote() << sql.left(200) << query.lastError().text();
        return false;
    }

private slots:
    void initTestCase()
    {
        QString why;
        _server = PgServer::start(&why);
        QVERIFY2(_server, qPrintable(why));
        QSqlDatabase db = _server->connect(connectionName);
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        QVERIFY(exec(ArabicFolding::serverFunction()));
    }

    void cleanupTestCase()
    {
        QSqlDatabase::removeDatabase(connectionName);
        _server.reset();
    }

    void foldedPairs_data() { addFoldedPairRows(); }
    void foldedPairs()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QCOMPARE(value(u"SELECT fold(?)"_s, {stored}).toString(), ArabicFolding::fold(stored));
        QCOMPARE(
            value(u"SELECT fold(?) LIKE ?"_s, {stored, ArabicFolding::pattern(typed)}).toBool(),
            true);
    }

    // Every character of the basic plane the server can hold, in texts of 256 each with
    // doubled spaces between them, folds as the program folds it.
    void everyCharacterAsTheProgram()
    {
        QStringList texts;
        QString text;
        for (char32_t c = 1; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            text += QChar(char16_t(c));
            text += (c % 3 == 0) ? u"  "_s : u" "_s;
            if (c % 256 == 0) {
                texts.append(text);
                text.clear();
            }
        }
        texts.append(text);
        int differing = 0;
        for (const QString &t : texts) {
            const QString server = value(u"SELECT fold(?)"_s, {t}).toString();
            const QString program = ArabicFolding::fold(t);
            if (server != program && ++differing <= 3) {
                qsizetype at = 0;
                while (at < server.size() && at < program.size() && server[at] == program[at])
                    ++at;
                qWarning().noquote() << "differs at" << at << "of" << t.left(2)
                                     << "server:" << QString::number(server.mid(at, 1).isEmpty() ? 0 : server[at].unicode(), 16)
                                     << server.mid(at > 8 ? at - 8 : 0, 20)
                                     << "program:" << QString::number(program.mid(at, 1).isEmpty() ? 0 : program[at].unicode(), 16)
                                     << program.mid(at > 8 ? at - 8 : 0, 20);
            }
        }
        QCOMPARE(differing, 0);
        QVERIFY(value(u"SELECT fold(NULL) IS NULL"_s).toBool());
    }

    // Immutable, so the folded text can be indexed, also by trigrams (pg_trgm), and a search
    // through such an index finds the row whichever way the name was typed.
    void indexesOverTheFoldedText()
    {
        QVERIFY(exec(u"CREATE EXTENSION IF NOT EXISTS pg_trgm"_s));
        QVERIFY(exec(u"CREATE TABLE people (id serial PRIMARY KEY, name text)"_s));
        QVERIFY(
            exec(u"CREATE INDEX people_folded ON people USING gin (fold(name) gin_trgm_ops)"_s));
        QSqlQuery insert(db());
        insert.prepare(u"INSERT INTO people (name) VALUES (?)"_s);
        for (const QString &name : {u"أحمد إبراهيم"_s, u"فاطمة الزهراء"_s, u"مصطفى كمال"_s}) {
            insert.addBindValue(name);
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        }
        QVERIFY(exec(u"SET enable_seqscan = off"_s));
        const QString find = u"SELECT name FROM people WHERE fold(name) LIKE ?"_s;
        QCOMPARE(
            value(find, {ArabicFolding::pattern(u"احمد ابراهيم"_s)}).toString(), u"أحمد إبراهيم"_s);
        QCOMPARE(value(find, {ArabicFolding::pattern(u"فاطمه"_s)}).toString(), u"فاطمة الزهراء"_s);
        QCOMPARE(value(find, {ArabicFolding::pattern(u"مصطفي"_s)}).toString(), u"مصطفى كمال"_s);
        // A plan is not asked for with bound values; the pattern has no quote in it.
        QSqlQuery plan(db());
        QVERIFY2(plan.exec(u"EXPLAIN SELECT name FROM people WHERE fold(name) LIKE '%1'"_s.arg(
                     ArabicFolding::pattern(u"مصطفي"_s))),
            qPrintable(plan.lastError().text()));
        QString steps;
        while (plan.next())
            steps += plan.value(0).toString() + u'\n';
        QVERIFY2(steps.contains(u"people_folded"_s), qPrintable(steps));
    }
};

QTEST_GUILESS_MAIN(TstServerFolding)
#include "tst_server_folding.moc"
