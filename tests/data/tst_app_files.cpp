/*
 * Exercises the archive's file store against real files in a temporary home: path resolution,
 * imports with their fingerprints, the choice of names that may be opened, and the guarded opening
 * and removal of source files. Each test starts from a newly set up home and a reset picker, so
 * rows share no files. Import tests hand in a picked file, directly or through the fake dialog,
 * then resolve the stored path and read the copy back from disk. Refusals are checked by error
 * kind or text, and mostly also by what is left on disk afterwards.
 */
#include "app_error.h"
#include "app_files.h"
#include "safe_file.h"
#include "small_volume.h"
#include "test_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Drops the fingerprint and keeps an absent import absent. The path is returned by value, so
// passing the temporary result of an await is fine.
std::optional<QString> pathOf(const std::optional<StoredFile> &stored)
{
    if (!stored) return std::nullopt;
    return stored->path;
}

} // namespace

namespace {

// Answers the file dialog as a user would: with a chosen file, or a cancel.
class FakePicker : public FilePicker
{
public:
    std::optional<PickedFile> answer;
    QString askedTitle;
    std::optional<FileType> askedType;

    // Records what was asked before answering, so a test can check title and type even after a
    // cancel. There is no suspension, so the answer is ready without an event loop turn.
    QCoro::Task<std::optional<PickedFile>> pickFile(
        const QString &title, FileType type, const QString &) override
    {
        askedTitle = title;
        askedType = type;
        co_return answer;
    }
};

// Ends the whole run when the file cannot be written, as later checks would mean nothing. The
// QFile closes on return, which flushes its buffer, so callers can read or import the file at
// once.
QString writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty content also proves
// that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs initTestCase once before the first init, then init and cleanup around each test
// function and each data row. The check of the state before AppFiles::init therefore has to live
// in initTestCase.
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
        // An absent path is answered before the root is needed, so this call succeeds where the
        // one above fails.
        QVERIFY(!AppFiles::resolve(std::nullopt));
        QCOMPARE(errorText([] { await(AppFiles::importFile(u"photos"_s, {})); }), expected);
    }

    void init()
    {
        // The home has to exist before AppFiles::init, which takes the archive root from it.
        _home = std::make_unique<TestHome>();
        await(AppFiles::init());
        // A new picker has no answer, so a test that sets none gets a cancel instead of the
        // previous test's file.
        _picker = FakePicker();
        AppFiles::setPicker(&_picker);
    }
    void cleanup()
    {
        // Unregisters the picker while it is still alive, since AppFiles was given a plain pointer
        // to this member.
        AppFiles::setPicker(nullptr);
        _home.reset();
    }

    void initCreatesTheArchiveFolderAgainWhenMissing()
    {
        QCOMPARE(AppFiles::root(), _home->archiveRoot());
        QVERIFY(QDir(_home->archiveRoot()).exists());
        // The marker shows whether a second init keeps the folder's content. Its leading dot makes
        // it a hidden file, which is why the emptiness check below asks for hidden entries too.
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
        // Relative to the root; "" = nothing; "!" = refused as outside the archive folder.
        QTest::addColumn<QString>("expected");
        // The column holds an optional, and Qt Test requires the streamed type to match the
        // column's type exactly, so plain strings are wrapped first.
        const auto path = [](const QString &p) { return std::optional<QString>(p); };
        QTest::newRow("nothing") << std::optional<QString>() << QString();
        QTest::newRow("empty") << path(u""_s) << QString();
        QTest::newRow("blank") << path(u" \t "_s) << QString();
        QTest::newRow("relative") << path(u"documents/1715000000123_scan 1.pdf"_s)
                                  << u"documents/1715000000123_scan 1.pdf"_s;
        QTest::newRow("made on Windows")
            << path(u"photos\\1715000000123_صورة.png"_s) << u"photos/1715000000123_صورة.png"_s;
        // Going up is allowed as long as the cleaned path stays inside: photos/.. cancels out, the
        // single dot vanishes, and documents/a.pdf remains.
        QTest::newRow("dots that stay inside")
            << path(u"photos/../documents/./a.pdf"_s) << u"documents/a.pdf"_s;
        // The first .. only undoes photos; the other three climb above the root.
        QTest::newRow("climbs out") << path(u"photos/../../../../etc/passwd"_s) << u"!"_s;
        QTest::newRow("climbs out, backslashes") << path(u"photos\\..\\..\\x.exe"_s) << u"!"_s;
        // Cleans to the root folder, which is refused as well: a stored path has to lead to
        // something below it.
        QTest::newRow("the root itself") << path(u"photos/.."_s) << u"!"_s;
        QTest::newRow("absolute elsewhere") << path(u"/etc/passwd"_s) << u"!"_s;
        QTest::newRow("drive letter") << path(u"C:\\Windows\\notepad.exe"_s) << u"!"_s;
        QTest::newRow("share") << path(u"\\\\host\\share\\run.bat"_s) << u"!"_s;
        // Comparing the start of the path without a separator after the root's name would accept
        // this neighbouring folder.
        QTest::newRow("sibling with the root's name as prefix")
            << path(u"../employee_archive_files_other/a.pdf"_s) << u"!"_s;
    }
    void resolve()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, expected);
        if (expected == u"!"_s) {
            // The message quotes the path as it was stored, backslashes and dots included, not its
            // cleaned form. Dereferencing is fine here because every row marked "!" has a value.
            QCOMPARE(errorText([&] { AppFiles::resolve(stored); }),
                u"Exception: المسار خارج مجلد الأرشيف: "_s + *stored);
            return;
        }
        const std::optional<QString> full = AppFiles::resolve(stored);
        if (expected.isEmpty()) {
            QVERIFY(!full);
        } else {
            // Expected paths are written with forward slashes and converted here, so the same rows
            // hold on each platform.
            QCOMPARE(*full, QDir::toNativeSeparators(QDir(AppFiles::root()).filePath(expected)));
        }
    }

    void absolutePathInsideTheArchiveIsAccepted()
    {
        const QString inside = QDir(AppFiles::root()).filePath(u"documents/a.pdf"_s);
        QCOMPARE(*AppFiles::resolve(inside), QDir::toNativeSeparators(inside));
    }

    void onlyDocumentsOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        QTest::newRow("scan") << u"documents/1_scan.pdf"_s << true;
        QTest::newRow("photo, upper case") << u"photos\\1_صورة.JPG"_s << true;
        QTest::newRow("multi-page scan") << u"incoming/1_a.tiff"_s << true;
        QTest::newRow("word") << u"documents/1_a.docx"_s << true;
        QTest::newRow("old excel") << u"documents/1_a.xls"_s << true;
        QTest::newRow("text") << u"documents/1_a.txt"_s << true;
        QTest::newRow("no ending") << u"documents/1_README"_s << false;
        // The last ending decides, here gz, and it is not among the accepted ones.
        QTest::newRow("archive") << u"documents/1_a.tar.gz"_s << false;
        QTest::newRow("program") << u"documents/1_setup.exe"_s << false;
        // Windows drops trailing dots and spaces from a name, so this one would lead to 1_run.exe.
        QTest::newRow("trailing dot and space") << u"documents/1_run.exe. "_s << false;
        QTest::newRow("pdf disguise") << u"documents/1_a.pdf.exe"_s << false;
        QTest::newRow("shortcut") << u"documents/1_a.lnk"_s << false;
        // What the shell runs, mounts or scripts that a list of programs alone missed.
        for (const QString &ending :
            {u"chm"_s, u"msu"_s, u"appx"_s, u"msix"_s, u"appinstaller"_s, u"iso"_s, u"img"_s,
                u"vhd"_s, u"theme"_s, u"search-ms"_s, u"rdp"_s, u"jnlp"_s, u"website"_s, u"docm"_s,
                u"xlsm"_s, u"cab"_s, u"mht"_s, u"html"_s, u"svg"_s, u"sh"_s, u"desktop"_s})
            QTest::addRow("%s", qPrintable(ending)) << u"documents/1_a."_s + ending << false;
    }
    void onlyDocumentsOpen()
    {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        // No such files are created, so the verdict rests on the name alone.
        QCOMPARE(AppFiles::isDocumentType(name), opens);
    }

    void cancellingImportsNothing()
    {
        _picker.answer = std::nullopt;
        QVERIFY(!await(AppFiles::pickAndImport(u"photos"_s, FileType::Images)));
        QCOMPARE(_picker.askedTitle, u"Select File"_s);
        QVERIFY(_picker.askedType == FileType::Images);
        // Even the target folder is absent, so nothing may be created before the user has chosen a
        // file.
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
        // With only a path given, the stored name is taken from the path's last part.
        _picker.answer = PickedFile {source, {}, {}};

        // The clock is read on both sides of the import, so the time in the stored name can be
        // checked as a range without faking the clock.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const std::optional<QString> stored
            = pathOf(await(AppFiles::pickAndImport(u"documents"_s)));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(stored);
        QVERIFY(_picker.askedType == FileType::Any);

        // Stored paths carry the platform's own separator. For documents/1715000000123_scan.pdf
        // the prefix is 10 characters long, and the underscore is then found at index 13 of the
        // remaining name.
        const QString prefix = u"documents"_s + QDir::separator();
        QVERIFY2(stored->startsWith(prefix), qPrintable(*stored));
        const QString storedName = stored->mid(prefix.size());
        const qsizetype underscore = storedName.indexOf(u'_');
        // A prefix that is not a number converts to 0 and fails the range check below.
        const qint64 millis = storedName.left(underscore).toLongLong();
        QVERIFY(millis >= before && millis <= after);
        QCOMPARE(storedName.mid(underscore + 1), name);

        QCOMPARE(readFile(*AppFiles::resolve(stored)), QByteArray("محتوى الملف"));
        QCOMPARE(readFile(source), QByteArray("محتوى الملف")); // the original stays as it was

        // The same file again is a second, independent copy.
        QThread::msleep(3);
        // The stored name differs only by its milliseconds, so the short sleep before this import
        // gives the second copy a different time.
        const std::optional<QString> again = pathOf(await(AppFiles::pickAndImport(u"documents"_s)));
        QVERIFY(again && *again != *stored);
        QCOMPARE(
            QDir(QDir(AppFiles::root()).filePath(u"documents"_s)).entryList(QDir::Files).size(), 2);
    }

    void importStreamsLargeFilesAndContentsOnlyPicks()
    {
        // The 17 extra bytes leave a short last block after 5 MiB, so a copy loop that mishandles
        // a partial read is noticed.
        QByteArray big(5 * 1024 * 1024 + 17, '\0');
        // The values repeat every 251 bytes, which does not divide the usual power-of-two block
        // sizes, so a repeated, lost or swapped block changes the content.
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(i * 31 % 251);
        const QString source = writeFile(QDir(_home->path()).filePath(u"big.bin"_s), big);
        const StoredFile stored
            = await(AppFiles::importFile(u"incoming"_s, PickedFile {source, {}, {}}));
        QCOMPARE(readFile(*AppFiles::resolve(stored.path)), big);
        // The fingerprint taken on the way is the copy's, as an independent hash reads it.
        QCOMPARE(stored.print.sha256,
            QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(stored.print.size, big.size());
        // Reads the stored copy again from disk, which ties the fingerprint to what was written
        // and not just to what was read from the source.
        QCOMPARE(FilePrint::of(*AppFiles::resolve(stored.path)), stored.print);

        // A dialog that hands over contents and a name instead of a path.
        const QByteArray bytes("\x89PNG data", 9);
        const StoredFile fromBytes
            = await(AppFiles::importFile(u"outgoing"_s, PickedFile {{}, u"صورة.png"_s, bytes}));
        QVERIFY(fromBytes.path.endsWith(u"_صورة.png"_s));
        QCOMPARE(readFile(*AppFiles::resolve(fromBytes.path)), bytes);
        // The outer parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(fromBytes.print,
            (FilePrint {QString::fromLatin1(
                            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
                bytes.size()}));
        // An empty file has the empty content's fingerprint.
        const StoredFile empty = await(
            AppFiles::importFile(u"outgoing"_s, PickedFile {{}, u"فارغ.txt"_s, QByteArray()}));
        QCOMPARE(empty.print.sha256,
            u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
        QCOMPARE(empty.print.size, 0);
    }

    void failedCopyReportsTheFileSystemError()
    {
        const QString missing = QDir(_home->path()).filePath(u"gone.pdf"_s);
        const QString error = errorText([&] {
            await(AppFiles::importFile(u"documents"_s, PickedFile {missing, {}, {}}));
        });
        QVERIFY(!error.isEmpty());
        // Refusals such as the one for a path outside the archive read "Exception: ..."; a missing
        // source has to surface as a different error.
        QVERIFY2(!error.startsWith(u"Exception: "_s), qPrintable(error));
        // No partial file is left behind under a stored name.
        QCOMPARE(
            QDir(QDir(AppFiles::root()).filePath(u"documents"_s)).entryList(QDir::Files).size(), 0);
    }

    void fullDiskIsSaidInArabic()
    {
        if (!SmallVolume::available()) QSKIP("mounting a small file system needs root");
        const QString documents = QDir(AppFiles::root()).filePath(u"documents"_s);
        // The volume is mounted where imports into documents land. It holds 64 KiB and the source
        // has 1 MiB, so space runs out during the copy.
        SmallVolume volume(documents, 64 * 1024);
        QVERIFY(volume.isMounted());
        const QString source
            = writeFile(QDir(_home->path()).filePath(u"scan.pdf"_s), QByteArray(1 << 20, 'x'));
        try {
            await(AppFiles::importFile(u"documents"_s, PickedFile {source, {}, {}}));
            QFAIL("a file larger than the volume was imported");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::DiskFull);
            QCOMPARE(e.text(), AppError::reason(AppError::Kind::DiskFull));
            // The user's text is the fixed Arabic reason, while the system's own wording for
            // ENOSPC goes into the detail.
            QVERIFY2(e.detail().contains(qt_error_string(ENOSPC)), qPrintable(e.detail()));
        }
        // Hidden entries count too, so a partial copy under a dotted temporary name would also
        // fail the test.
        QVERIFY(QDir(documents).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // A name that fits alone but not with the archive's time before it is shortened, keeping
    // its start, its ending and whole letters with their marks; a name that fits stays whole.
    void aLongNameIsShortenedToFit_data()
    {
        QTest::addColumn<QString>("name");
        // The time and underscore take 14 bytes. This name has 241 + 4 = 245, giving 259, over the
        // limit of 255.
        QTest::newRow("245 bytes") << QString(241, u'a') + u".pdf"_s;
        // Each letter takes two bytes in UTF-8: 240 + 4 + 14 = 258, although the name has only 124
        // characters.
        QTest::newRow("120 Arabic letters") << QString(120, u'ب') + u".pdf"_s;
        // Letter and mark take two bytes each, so 62 pairs make 248, and 248 + 4 + 14 = 266.
        // Cutting between the two would separate a mark from its letter.
        QTest::newRow("letters with their marks") << u"بَ"_s.repeated(62) + u".pdf"_s;
    }
    void aLongNameIsShortenedToFit()
    {
        QFETCH(QString, name);
        const QString source = writeFile(QDir(_home->path()).filePath(name), "long");
        const StoredFile stored
            = await(AppFiles::importFile(u"documents"_s, PickedFile {source, {}, {}}));
        const QString storedName = QFileInfo(*AppFiles::resolve(stored.path)).fileName();
        // The limit counts UTF-8 bytes, not characters.
        QVERIFY2(storedName.toUtf8().size() <= 255, qPrintable(storedName));
        QCOMPARE(readFile(*AppFiles::resolve(stored.path)), QByteArray("long"));
        const QString shown = AppFiles::originalName(stored.path);
        QVERIFY2(shown.endsWith(u"….pdf"_s), qPrintable(shown));
        // The ellipsis and ".pdf" are five characters, so what remains is the kept start of the
        // name.
        const QString kept = shown.left(shown.size() - 5);
        // Guards against cutting too much. After the 14-byte prefix, 3-byte ellipsis and 4-byte
        // ending, 234 bytes remain: 117 Arabic letters, or 58 marked pairs, which are 116
        // characters.
        QVERIFY(kept.size() > 100);
        QVERIFY(name.startsWith(kept));
        // Never a letter without the mark written on it.
        if (name.contains(u'َ')) QVERIFY(kept.endsWith(u'َ'));
    }

    // A FIFO chosen as a file is refused at once, with the reason: opening it never waits for a
    // writer that may never come.
    void aFifoIsRefusedAtOnce()
    {
        const QString fifo = QDir(_home->path()).filePath(u"scan.pdf"_s);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        std::optional<AppError> failure;
        bool ended = false;
        // The lambda captures nothing because its closure is gone after this statement while the
        // coroutine may still be running. The path is copied into the coroutine's frame; the two
        // references point to locals declared earlier, which outlive the task.
        QCoro::Task<> import
            = [](QString fifo, std::optional<AppError> &failure, bool &ended) -> QCoro::Task<> {
            try {
                co_await AppFiles::importFile(u"documents"_s, PickedFile {fifo, {}, {}});
            } catch (const AppError &e) {
                failure = e;
            }
            // Reached after success and after an AppError alike, so the wait below tells an import
            // that ended from one that hangs.
            ended = true;
        }(fifo, failure, ended);
        // An import held in open() is let go when the test ends, so that it fails, not hangs.
        const auto release = qScopeGuard([&fifo] {
            // Opening the writing end wakes a reader blocked in open(). With O_NONBLOCK this call
            // fails at once when there is no reader, so the guard itself cannot hang.
            const int end = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (end >= 0) ::close(end);
        });
        // Keeps the event loop running while it polls. On a timeout it returns from the test, and
        // the guard then frees the blocked import before the task is destroyed.
        QTRY_VERIFY(ended);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), AppError::Kind::Refused);
        QCOMPARE(failure->text(), u"ليس ملفاً عادياً، فلا يؤخذ"_s);
        QCOMPARE(
            QDir(QDir(AppFiles::root()).filePath(u"documents"_s)).entryList(QDir::Files).size(), 0);
    }

    // A file from outside is opened only as a regular file, never through a link when links
    // are refused, and never waits for what is not a file.
    void aSourceFileIsARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("followLinks");
        // An int rather than the enum, so that -1 can stand for success beside the error kinds.
        QTest::addColumn<int>("failure"); // -1: opens
        QTest::newRow("file") << u"file"_s << false << -1;
        QTest::newRow("link, refused") << u"link"_s << false << int(AppError::Kind::Refused);
        QTest::newRow("link, followed") << u"link"_s << true << -1;
        QTest::newRow("fifo") << u"fifo"_s << true << int(AppError::Kind::Refused);
        QTest::newRow("folder") << u"folder"_s << true << int(AppError::Kind::Refused);
        QTest::newRow("missing") << u"missing"_s << true << int(AppError::Kind::NotFound);
    }
    void aSourceFileIsARegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, followLinks);
        QFETCH(int, failure);
        // The target exists in every row, but only the link rows lead to it. For "missing" no
        // branch below creates the entry.
        const QString target = writeFile(QDir(_home->path()).filePath(u"target.pdf"_s), "12345");
        const QString path = QDir(_home->path()).filePath(u"entry.pdf"_s);
        if (kind == u"file"_s) writeFile(path, "12345");
        if (kind == u"link"_s) QVERIFY(QFile::link(target, path));
        if (kind == u"fifo"_s) QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        if (kind == u"folder"_s) QVERIFY(QDir().mkpath(path));
        const auto release = qScopeGuard([&path] {
            // Needed for the fifo row. For a regular file it changes nothing, since the file is
            // opened without truncating, and for a folder the open fails.
            const int end = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (end >= 0) ::close(end);
        });
        try {
            SourceFile file(SourceFile::nativePath(path),
                followLinks ? SourceFile::Links::Follow : SourceFile::Links::Refuse);
            // Reaching this line means the open succeeded, so a row that expects a refusal fails
            // here.
            QCOMPARE(failure, -1);
            // For the followed link this is the size of the target's content, not of the link.
            QCOMPARE(file.identity().size, 5);
            // The zeroed buffer is longer than the file: asking for 8 bytes returns 5, and the
            // remaining zeros end the string for the comparison.
            char bytes[8] = {};
            QCOMPARE(file.read(bytes, 8), 5);
            QCOMPARE(QByteArray(bytes), QByteArray("12345"));
        } catch (const AppError &e) {
            QCOMPARE(int(e.kind()), failure);
            QVERIFY2(!e.text().contains(u"/"_s), qPrintable(e.text())); // Arabic, no path
        }
    }

    // A file is removed through its handle only while its name still leads to it, unchanged.
    void aSourceFileIsRemovedOnlyWhileItIsTheSame_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("removed");
        QTest::newRow("untouched") << u""_s << true;
        QTest::newRow("appended") << u"append"_s << false;
        // The copy has the same name, size and content, so comparing those alone would not notice
        // the exchange.
        QTest::newRow("replaced by a copy") << u"replace"_s << false;
        QTest::newRow("replaced by a link") << u"link"_s << false;
        // Its folder, as opened, holds the archive folder.
        QTest::newRow("beside the archive") << u"archive"_s << false;
    }
    void aSourceFileIsRemovedOnlyWhileItIsTheSame()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, removed);
        const QString path = writeFile(QDir(_home->path()).filePath(u"scan.pdf"_s), "scan");
        const QString other = writeFile(QDir(_home->path()).filePath(u"other.pdf"_s), "scan");
        // The handle stays open while the name is changed below. The file system therefore keeps
        // the old file's inode in use, and the replacement cannot receive the same one.
        SourceFile file(SourceFile::nativePath(path), SourceFile::Links::Refuse);
        const FileIdentity listed = file.identity();
        // The inner QFile closes at the end of its branch, so the four added bytes are on the file
        // before the removal is tried.
        if (meanwhile == u"append"_s) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write("more");
        } else if (meanwhile == u"replace"_s) {
            QVERIFY(QFile::remove(path));
            writeFile(path, "scan");
        } else if (meanwhile == u"link"_s) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(other, path));
        }
        try {
            // The last row leaves the file untouched but names the archive root, so the refusal
            // there comes from the folder and not from a changed identity.
            file.removeIfStill(listed, meanwhile == u"archive"_s ? AppFiles::root() : QString());
            QVERIFY(removed);
        } catch (const AppError &e) {
            QVERIFY2(!removed, qPrintable(e.text()));
            QCOMPARE(e.kind(), AppError::Kind::Refused);
        }
        // exists() follows links, so isSymLink() is asked as well to count a link whose target is
        // gone as still present.
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        // In the link row this shows that the removal did not go through the link to its target.
        QCOMPARE(readFile(other), QByteArray("scan"));
    }
};

// Runs with a core application and no display, which still supplies the event loop the waiting
// tests need. The moc include after it is required because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(AppFilesTest)
#include "tst_app_files.moc"
