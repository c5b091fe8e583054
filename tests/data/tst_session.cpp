/*
 * Checks how a saved login survives between runs: SessionStore writes a one-line JSON file under
 * the archive root, naming the user and carrying a keyed proof, and restore turns that file back
 * into the current user of Session. The tests share one temporary home, one database with an
 * active and a deactivated account, and one session file path. Only the user in memory is reset
 * between tests, while the file and the key on disk carry over. The setup first tries the store
 * before AppFiles has a root, so those checks must stay ahead of AppFiles::init.
 */
#include "app_database.h"
#include "app_files.h"
#include "app_identity.h"
#include "date_text.h"
#include "session.h"
#include "session_store.h"
#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTest>

using namespace Qt::StringLiterals;

class SessionTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    // Row ids given by the database in initTestCase: one account with active = 1, one with active
    // = 0. The data rows refer to them by the words ID and RETIRED.
    qint64 _clerk = 0;
    qint64 _retired = 0;

    QString sessionFile() const
    {
        return QDir(AppFiles::root()).filePath(SessionStore::fileName());
    }
    void writeSession(const QByteArray &content)
    {
        // WriteOnly truncates, so whatever save left there is replaced as a whole. A failed
        // QVERIFY leaves only this helper; the calling test goes on with the failure recorded.
        QFile f(sessionFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A proof computed independently of the program, with the installation's key.
    QByteArray proof(const QByteArray &userIdText, const QByteArray &savedAt)
    {
        // The key lies in the folder of the database file, not under AppFiles::root(), so the path
        // starts from the database.
        QFile keyFile(QDir(QFileInfo(AppDatabase::instance().path()).absolutePath())
                          .filePath(SessionStore::keyFileName()));
        if (!keyFile.open(QIODevice::ReadOnly)) return {};
        // The signed message is the id text, a newline and the savedAt text, for example
        // "5\n2023-01-15T08:00:00.000" for user 5. A change to either part gives another proof.
        // SHA-256 makes 32 bytes, hence 64 hex digits in the file.
        return QMessageAuthenticationCode::hash(
            userIdText + '\n' + savedAt, keyFile.readAll(), QCryptographicHash::Sha256)
            .toHex();
    }

private slots:
    void initTestCase()
    {
        // Before the archive root exists: restore and clear never fail, save does.
        Session::setUser(Row {{u"id"_s, qint64(1)}});
        // The user set just above must be gone afterwards: a restore that finds nothing also
        // empties Session instead of leaving an earlier login in place.
        QVERIFY(!await(SessionStore::restore()));
        QVERIFY(!Session::user());
        await(SessionStore::clear());
        QCOMPARE(errorText([] {
            await(SessionStore::save(Row {{u"id"_s, qint64(1)}}));
        }),
            u"Bad state: AppFiles.init() was not called"_s);

        // The home comes first and the names second, because the database path is built from both.
        // Only then are the folders and the database opened.
        _home = std::make_unique<TestHome>();
        AppIdentity::apply(u"Test Co."_s, u"Mizfar"_s);
        await(AppFiles::init());
        await(AppDatabase::instance().init());
        const auto user = [](const char *name, qint64 active) {
            return Row {{u"username"_s, QString::fromUtf8(name)},
                {u"fullName"_s, u"موظف الاستقبال"_s}, {u"passwordHash"_s, u"x"_s},
                {u"role"_s, u"hr"_s}, {u"active"_s, active},
                {u"createdAt"_s, u"2024-01-01T00:00:00.000"_s}};
        };
        _clerk = await(AppDatabase::instance().insert(Table::Users, user("clerk", 1)));
        _retired = await(AppDatabase::instance().insert(Table::Users, user("retired", 0)));
    }
    // Runs before each test and each data row, so a user seen after restore was put there by the
    // test itself.
    void init() { Session::setUser(std::nullopt); }
    void cleanupTestCase() { _home.reset(); }

    void dataFolderFollowsTheProgramsNames()
    {
        // Each forbidden character becomes one underscore: ">/" and the quote after Archive give
        // three, the quote and "|?*" after HQ give four. Inner spaces stay, while trailing dots
        // and spaces are dropped.
        QCOMPARE(AppIdentity::folderSafe(u"Acme: <Archive>/\"HQ\"|?* . "_s),
            u"Acme_ _Archive___HQ____"_s);
        QCOMPARE(AppIdentity::folderSafe(u"Mizfar..."_s), u"Mizfar"_s);
        QCOMPARE(
            AppDatabase::instance().path(), QDir(_home->dataFolder()).filePath(u"archive.db"_s));
        // The company name was given as "Test Co." and loses its dot on the way into the path.
        QVERIFY(
            AppDatabase::instance().path().contains(u"/Test Co/Mizfar/employee_archive_system/"_s));
    }

    void derivedValuesWithNobodyLoggedIn()
    {
        QVERIFY(!Session::userId());
        QCOMPARE(Session::userName(), u"غير معروف"_s);
        QCOMPARE(Session::role(), u"viewer"_s);
    }

    void saveWritesACompactSignedFileAndRestoreReadsIt()
    {
        // The full row is kept for the comparison below: the file holds only the id, so restore
        // has to read the other columns from the database again.
        const Row clerk = *await(AppDatabase::instance().activeUserById(_clerk));
        await(SessionStore::save(clerk));

        QFile f(sessionFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // The anchors fix the order of the members and forbid spaces between them. The first group
        // captures savedAt for the date check.
        static const QRegularExpression form(
            u"^\\{\"userId\":%1,\"savedAt\":\"([0-9T:.-]+)\",\"proof\":\"[0-9a-f]{64}\"\\}$"_s.arg(
                _clerk));
        const auto m = form.match(QString::fromUtf8(content));
        QVERIFY2(m.hasMatch(), content.constData());
        QVERIFY(DateText::parse(m.captured(1)));

        QVERIFY(await(SessionStore::restore()));
        QCOMPARE(Session::user(), std::optional<Row>(clerk));
        QVERIFY(QFile::exists(sessionFile())); // restoring leaves the file as it was

        // The key stays beside the database, out of the archive folder that backups carry.
        QVERIFY(!QFile::exists(QDir(AppFiles::root()).filePath(SessionStore::keyFileName())));

        await(SessionStore::clear());
        QVERIFY(!Session::user());
        QVERIFY(!QFile::exists(sessionFile()));
        await(SessionStore::clear()); // no file: still fine
    }

    void loggingOutMakesEveryEarlierCopyUseless()
    {
        await(SessionStore::save(Row {{u"id"_s, _clerk}}));
        const QString keyPath = QDir(QFileInfo(AppDatabase::instance().path()).absolutePath())
                                    .filePath(SessionStore::keyFileName());
        // Qt reports the current user's rights beside the owner's, so a file that only its owner
        // can read and write shows both pairs.
        QCOMPARE(QFile::permissions(keyPath),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser);

        QFile f(sessionFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray copy = f.readAll();
        f.close();
        QVERIFY(await(SessionStore::restore())); // the copy is a good one

        await(SessionStore::clear());
        writeSession(copy); // put back, as a backup or a copied file would
        // The copy is byte for byte the one accepted before, so the refusal has to come from
        // something clear changed outside the session file.
        QVERIFY(!await(SessionStore::restore()));
        QVERIFY(!Session::user());
        QVERIFY(!QFile::exists(sessionFile()));
        QCOMPARE(QFile::permissions(keyPath),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser);
    }

    void rowWithoutWholeNumberIdIsNotSaved()
    {
        // An id held as text is not converted, even when it reads as a number. Both calls return
        // without an error, and the check relies on the preceding test having left no file.
        await(SessionStore::save(Row {{u"id"_s, u"3"_s}}));
        await(SessionStore::save(Row {{u"fullName"_s, u"x"_s}}));
        QVERIFY(!QFile::exists(sessionFile()));
    }

    void restoreOfEachFileKind_data()
    {
        QTest::addColumn<QByteArray>("userId"); // JSON text of the member; empty = left out
        QTest::addColumn<QByteArray>("signedId"); // what the proof is made for; empty = no proof
        QTest::addColumn<QByteArray>("raw"); // a whole file instead, when not empty
        QTest::addColumn<QString>("expectedUser");
        QTest::newRow("whole number")
            << QByteArray("ID") << QByteArray("ID") << QByteArray() << u"clerk"_s;
        QTest::newRow("numeric string")
            << QByteArray("\"ID\"") << QByteArray("ID") << QByteArray() << u"clerk"_s;
        // The proof is made for 2, so code that cut 2.5 down to 2 would find it valid. The id
        // itself must be rejected.
        QTest::newRow("fraction") << QByteArray("2.5") << QByteArray("2") << QByteArray()
                                  << QString();
        // Signed for 0, to catch a missing member being read as the number 0.
        QTest::newRow("no member") << QByteArray() << QByteArray("0") << QByteArray() << QString();
        QTest::newRow("text that is no number")
            << QByteArray("\"two\"") << QByteArray("2") << QByteArray() << QString();
        // The proof is valid here; the state of the account is the sole reason to refuse.
        QTest::newRow("deactivated account")
            << QByteArray("RETIRED") << QByteArray("RETIRED") << QByteArray() << QString();
        QTest::newRow("deleted account")
            << QByteArray("4242") << QByteArray("4242") << QByteArray() << QString();
        QTest::newRow("without proof (edited by hand)")
            << QByteArray("ID") << QByteArray() << QByteArray() << QString();
        QTest::newRow("number changed after signing")
            << QByteArray("1") << QByteArray("ID") << QByteArray() << QString();
        QTest::newRow("JSON array")
            << QByteArray() << QByteArray() << QByteArray("[1,2]") << QString();
        QTest::newRow("not JSON") << QByteArray() << QByteArray() << QByteArray("userId=1")
                                  << QString();
        // A single space, because an empty raw column tells the test to build the file from the
        // other columns.
        QTest::newRow("empty file") << QByteArray() << QByteArray() << QByteArray(" ") << QString();
    }
    void restoreOfEachFileKind()
    {
        QFETCH(QByteArray, userId);
        QFETCH(QByteArray, signedId);
        QFETCH(QByteArray, raw);
        QFETCH(QString, expectedUser);

        // Make sure the installation's key exists, then write the file under test.
        await(SessionStore::save(Row {{u"id"_s, _clerk}}));
        const auto fill = [&](QByteArray text) {
            return text.replace("RETIRED", QByteArray::number(_retired))
                .replace("ID", QByteArray::number(_clerk));
        };
        QByteArray content = raw;
        // With clerk id 5, the first row gives
        // {"userId":5,"savedAt":"2023-01-15T08:00:00.000","proof":"..."}. An empty userId or
        // signedId leaves its member out altogether.
        if (content.isEmpty()) {
            const QByteArray savedAt = "2023-01-15T08:00:00.000"; // months ago: no expiry
            content = "{";
            if (!userId.isEmpty()) content += "\"userId\":" + fill(userId) + ",";
            content += "\"savedAt\":\"" + savedAt + "\"";
            if (!signedId.isEmpty())
                content += ",\"proof\":\"" + proof(fill(signedId), savedAt) + "\"";
            content += "}";
        }
        writeSession(content);

        const bool restored = await(SessionStore::restore());
        QCOMPARE(restored, !expectedUser.isEmpty());
        if (restored) {
            QCOMPARE(Session::user()->text(u"username"_s), expectedUser);
            QVERIFY(QFile::exists(sessionFile()));
        } else {
            QVERIFY(!Session::user());
            // A refused file is deleted too, so the next start does not meet it again.
            QVERIFY(!QFile::exists(sessionFile()));
        }
    }

    void missingFileRestoresNothingAndCreatesNothing()
    {
        QFile::remove(sessionFile());
        QVERIFY(!await(SessionStore::restore()));
        QVERIFY(!QFile::exists(sessionFile()));
    }

    void lostKeyMeansLoginAgain()
    {
        await(SessionStore::save(Row {{u"id"_s, _clerk}}));
        // The checked removal also proves that save created the key at this path. A session file
        // that was good a moment ago cannot be verified without it.
        QVERIFY(QFile::remove(QDir(QFileInfo(AppDatabase::instance().path()).absolutePath())
                                  .filePath(SessionStore::keyFileName())));
        QVERIFY(!await(SessionStore::restore()));
        QVERIFY(!QFile::exists(sessionFile()));
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
