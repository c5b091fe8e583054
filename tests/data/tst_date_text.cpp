/*
 * Checks how dates and times are written as text, read back and displayed, and how file paths
 * inside Arabic messages are wrapped to read left to right. A function ending in _data fills a
 * table of named rows; Qt Test then runs the function of the same name once per row. The names and
 * types in QFETCH must therefore match those given to addColumn. The current time has no table,
 * since its value moves with the clock: its form is checked, then its distance from a second
 * reading.
 */
#include "date_text.h"

#include <QTest>

using namespace Qt::StringLiterals;

class DateTextTest : public QObject
{
    Q_OBJECT

private slots:
    void formatsLocalDateTimes_data()
    {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("milliseconds always") << QDateTime(QDate(2024, 5, 1), QTime(14, 7, 59, 123))
                                             << 0 << u"2024-05-01T14:07:59.123"_s;
        QTest::newRow("zero milliseconds")
            << QDateTime(QDate(2024, 5, 1), QTime(0, 0)) << 0 << u"2024-05-01T00:00:00.000"_s;
        // Milliseconds come in the QTime and microseconds apart: 123 and 456 give .123456, while a
        // zero leaves three digits.
        QTest::newRow("microseconds when not zero") << QDateTime(QDate(2024, 5, 1),
            QTime(14, 7, 59, 123)) << 456 << u"2024-05-01T14:07:59.123456"_s;
        // Both parts are padded to three digits before joining: 5 and 7 give .005007, where
        // unpadded they would give .57.
        QTest::newRow("microseconds keep leading zeros") << QDateTime(
            QDate(2024, 5, 1), QTime(14, 7, 59, 5)) << 7 << u"2024-05-01T14:07:59.005007"_s;
        QTest::newRow("year below 1000 padded")
            << QDateTime(QDate(987, 3, 4), QTime(1, 2, 3)) << 0 << u"0987-03-04T01:02:03.000"_s;
    }
    void formatsLocalDateTimes()
    {
        QFETCH(QDateTime, local);
        QFETCH(int, micros);
        QFETCH(QString, expected);
        QCOMPARE(DateText::format(local, micros), expected);
    }

    void nowHasTheStoredForm()
    {
        // The optional group takes three digits at once, so a fraction of four or five digits does
        // not match.
        static const QRegularExpression form(
            u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"_s);
        const QString now = DateText::now();
        QVERIFY2(form.match(now).hasMatch(), qPrintable(now));
        const auto parsed = DateText::parseLocal(now);
        QVERIFY(parsed);
        // The clock moves between the two readings, so a small gap passes in either direction.
        // Reading the text as UTC would show here as a gap of hours on a computer in another zone.
        QVERIFY(qAbs(parsed->secsTo(QDateTime::currentDateTime())) < 5);
        QCOMPARE(DateText::midnight(QDate(2024, 3, 5)), u"2024-03-05T00:00:00.000"_s);
    }

    void displaysDates_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        const auto t = [](const char *s) { return std::optional<QString>(QString::fromUtf8(s)); };
        QTest::newRow("nothing") << std::optional<QString>() << u"—"_s << u"—"_s;
        QTest::newRow("empty") << t("") << u"—"_s << u"—"_s;
        QTest::newRow("stored midnight")
            << t("2024-05-01T00:00:00.000") << u"2024-05-01"_s << u"2024-05-01 00:00"_s;
        QTest::newRow("no rounding up")
            << t("2024-05-01T14:07:59.999") << u"2024-05-01"_s << u"2024-05-01 14:07"_s;
        QTest::newRow("microseconds")
            << t("2024-05-01T14:07:59.123456") << u"2024-05-01"_s << u"2024-05-01 14:07"_s;
        QTest::newRow("date alone") << t("2024-05-01") << u"2024-05-01"_s << u"2024-05-01 00:00"_s;
        QTest::newRow("space separator")
            << t("2024-05-01 09:30:00") << u"2024-05-01"_s << u"2024-05-01 09:30"_s;
        QTest::newRow("year below 1000")
            << t("0987-03-04T05:06:00.000") << u"0987-03-04"_s << u"987-03-04 05:06"_s;
        QTest::newRow("Z keeps the written fields")
            << t("2024-05-01T23:30:00.000Z") << u"2024-05-01"_s << u"2024-05-01 23:30"_s;
        // 01:30 at +03:00 is 22:30 UTC on the day before, so the date alone changes too.
        QTest::newRow("offset shown in UTC")
            << t("2024-05-01T01:30:00+03:00") << u"2024-04-30"_s << u"2024-04-30 22:30"_s;
        QTest::newRow("slashes unchanged") << t("01/05/2024") << u"01/05/2024"_s << u"01/05/2024"_s;
        QTest::newRow("words unchanged") << t("غير معروف") << u"غير معروف"_s << u"غير معروف"_s;
        // Month 13 makes no date, so both displays give the text back rather than a dash or a
        // corrected date.
        QTest::newRow("impossible month unchanged")
            << t("2024-13-01") << u"2024-13-01"_s << u"2024-13-01"_s;
    }
    void displaysDates()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        QCOMPARE(displayDate(text), date);
        QCOMPARE(displayDateTime(text), dateTime);
    }

    void pathsReadLeftToRight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // U+2066 opens a left-to-right isolate and U+2069 closes it; a left-to-right mark sits
        // just inside at both ends.
        const QString lri = QString(QChar(0x2066)) + QChar(0x200E);
        const QString pdi = QString(QChar(0x200E)) + QChar(0x2069);
        QTest::newRow("absolute, to the end of the line")
            << u"تم إنشاء نسخة كاملة: /home/أحمد/نسخ/archive.zip"_s
            << u"تم إنشاء نسخة كاملة: "_s + lri + u"/home/أحمد/نسخ/archive.zip"_s + pdi;
        // Spaces belong to the path, but the line break ends it: the closing marks come before the
        // break.
        QTest::newRow("a drive, with spaces")
            << u"فشل: C:\\Users\\My Files\\a.zip\nتحقق"_s
            << u"فشل: "_s + lri + u"C:\\Users\\My Files\\a.zip"_s + pdi + u"\nتحقق"_s;
        QTest::newRow("relative, in the archive")
            << u"المسار خارج مجلد الأرشيف: documents/5_link.pdf"_s
            << u"المسار خارج مجلد الأرشيف: "_s + lri + u"documents/5_link.pdf"_s + pdi;
        QTest::newRow("no path") << u"تعذر الحفظ: القرص ممتلئ"_s << u"تعذر الحفظ: القرص ممتلئ"_s;
        QTest::newRow("a date is no path") << u"التاريخ 2024-05-01"_s << u"التاريخ 2024-05-01"_s;
    }

    void pathsReadLeftToRight()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(isolatePaths(text), shown);
    }
};

QTEST_GUILESS_MAIN(DateTextTest)
#include "tst_date_text.moc"
