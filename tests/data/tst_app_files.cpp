#include "app_files.h"
#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// Answers the file dialog as a user would: with a chosen file, or a cancel.
class FakePicker : public FilePicker
{
public:
    std::optional<PickedFile> answer;
    QString askedTitle;
    std::optional<FileType> askedType;

    QCoro::Task<std::optional<PickedFile>> pickFile(const QString &title, FileType type) override
    {
        askedTitle = title;
        askedType = type;
        co_return answer;
    }
};

QString writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class AppFilesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    FakePicker _picker;

private slots:
    // Before anything has set the archive root.
    void initTestCase()
    {
        const QString expected = u"Bad state: AppFiles.init() was not called"_s;
        QCOMPARE(errorText([] { AppFiles::root(); }), expected);
        QCOMPARE(errorText([] { AppFiles::resolve(u"photos/a.png"_s); }), expected);
        QVERIFY(!AppFiles::resolve(std::nullopt));
        QCOMPARE(errorText([] { await(AppFiles::importFile(u"photos"_s, {})); }), expected);
    }

    void init()
    {
        _home = std::make_unique<TestHome>();
        await(AppFiles::init());
        _picker = FakePicker();
        AppFiles::setPicker(&_picker);
    }
    void cleanup()
    {
        AppFiles::setPicker(nullptr);
        _home.reset();
    }

    void initCreatesTheArchiveFolderAgainWhenMissing()
    {
        QCOMPARE(AppFiles::root(), _home->archiveRoot());
        QVERIFY(QDir(_home->archiveRoot()).exists());
        writeFile(QDir(_home->archiveRoot()).filePath(u".welcome_completed"_s), "x");

        // Found again unchanged on the next start; made again, empty, after being deleted.
        await(AppFiles::init());
        QVERIFY(QFile::exists(QDir(_home->archiveRoot()).filePath(u".welcome_completed"_s)));
        QVERIFY(QDir(_home->archiveRoot()).removeRecursively());
        await(AppFiles::init());
        QVERIFY(QDir(_home->archiveRoot()).exists());
        QVERIFY(QDir(_home->archiveRoot())
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void resolve_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("expected"); // relative to the root unless absolute; "" = nothing
        QTest::newRow("nothing") << std::optional<QString>() << QString();
        QTest::newRow("empty") << std::optional<QString>(u""_s) << QString();
        QTest::newRow("blank") << std::optional<QString>(u" \t "_s) << QString();
        QTest::newRow("relative") << std::optional<QString>(u"documents/1715000000123_scan 1.pdf"_s)
                                  << u"documents/1715000000123_scan 1.pdf"_s;
        QTest::newRow("absolute elsewhere")
            << std::optional<QString>(u"/mnt/other/scan.pdf"_s) << u"/mnt/other/scan.pdf"_s;
    }
    void resolve()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, expected);
        const std::optional<QString> full = AppFiles::resolve(stored);
        if (expected.isEmpty()) {
            QVERIFY(!full);
        } else if (QDir::isAbsolutePath(expected)) {
            QCOMPARE(*full, expected);
        } else {
            QCOMPARE(*full, QDir(AppFiles::root()).filePath(expected));
        }
    }

    void cancellingImportsNothing()
    {
        _picker.answer = std::nullopt;
        QVERIFY(!await(AppFiles::pickAndImport(u"photos"_s, FileType::Images)));
        QCOMPARE(_picker.askedTitle, u"Select File"_s);
        QVERIFY(_picker.askedType == FileType::Images);
        QVERIFY(!QDir(AppFiles::root()).exists(u"photos"_s));
    }

    void importCopiesUnderATimePrefix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("latin") << u"scan.pdf"_s;
        QTest::newRow("spaces") << u"scan 1 final.pdf"_s;
        QTest::newRow("arabic") << u"كتاب رسمي رقم ٥.pdf"_s;
    }
    void importCopiesUnderATimePrefix()
    {
        QFETCH(QString, name);
        const QString source = writeFile(QDir(_home->path()).filePath(name), "محتوى الملف");
        _picker.answer = PickedFile {source, {}, {}};

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const std::optional<QString> stored = await(AppFiles::pickAndImport(u"documents"_s));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(stored);
        QVERIFY(_picker.askedType == FileType::Any);

        const QString prefix = u"documents"_s + QDir::separator();
        QVERIFY2(stored->startsWith(prefix), qPrintable(*stored));
        const QString storedName = stored->mid(prefix.size());
        const qsizetype underscore = storedName.indexOf(u'_');
        const qint64 millis = storedName.left(underscore).toLongLong();
        QVERIFY(millis >= before && millis <= after);
        QCOMPARE(storedName.mid(underscore + 1), name);

        QCOMPARE(readFile(*AppFiles::resolve(stored)), QByteArray("محتوى الملف"));
        QCOMPARE(readFile(source), QByteArray("محتوى الملف")); // the original stays as it was

        // The same file again is a second, independent copy.
        QThread::msleep(3);
        const std::optional<QString> again = await(AppFiles::pickAndImport(u"documents"_s));
        QVERIFY(again && *again != *stored);
        QCOMPARE(
            QDir(QDir(AppFiles::root()).filePath(u"documents"_s)).entryList(QDir::Files).size(), 2);
    }

    void importStreamsLargeFilesAndContentsOnlyPicks()
    {
        QByteArray big(5 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(i * 31 % 251);
        const QString source = writeFile(QDir(_home->path()).filePath(u"big.bin"_s), big);
        const QString stored
            = await(AppFiles::importFile(u"incoming"_s, PickedFile {source, {}, {}}));
        QCOMPARE(readFile(*AppFiles::resolve(stored)), big);

        // A dialog that hands over contents and a name instead of a path.
        const QString fromBytes = await(AppFiles::importFile(
            u"outgoing"_s, PickedFile {{}, u"صورة.png"_s, QByteArray("\x89PNG data", 9)}));
        QVERIFY(fromBytes.endsWith(u"_صورة.png"_s));
        QCOMPARE(readFile(*AppFiles::resolve(fromBytes)), QByteArray("\x89PNG data", 9));
    }

    void failedCopyReportsTheFileSystemError()
    {
        const QString missing = QDir(_home->path()).filePath(u"gone.pdf"_s);
        const QString error = errorText([&] {
            await(AppFiles::importFile(u"documents"_s, PickedFile {missing, {}, {}}));
        });
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.startsWith(u"Exception: "_s), qPrintable(error));
        // No partial file is left behind under a stored name.
        QCOMPARE(
            QDir(QDir(AppFiles::root()).filePath(u"documents"_s)).entryList(QDir::Files).size(), 0);
    }
};

QTEST_GUILESS_MAIN(AppFilesTest)
#include "tst_app_files.moc"
