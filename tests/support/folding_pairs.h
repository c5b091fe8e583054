#pragma once

#include <QString>
#include <QTest>

// Ways a clerk types a text beside the way it is stored, which the search's folding rule makes
// one: the table every folding function (the program's, each database's) is tested on.
inline void addFoldedPairRows()
{
    using namespace Qt::StringLiterals;
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("hamza above") << u"احمد"_s << u"أحمد"_s;
    QTest::newRow("hamza below") << u"ابراهيم"_s << u"إبراهيم"_s;
    QTest::newRow("madda") << u"امال"_s << u"آمال"_s;
    QTest::newRow("wasla") << u"الله"_s << u"ٱلله"_s;
    QTest::newRow("alef maqsura") << u"مصطفي"_s << u"مصطفى"_s;
    QTest::newRow("ta marbuta") << u"فاطمه"_s << u"فاطمة"_s;
    QTest::newRow("waw hamza") << u"مومن"_s << u"مؤمن"_s;
    QTest::newRow("yeh hamza") << u"رييس"_s << u"رئيس"_s;
    QTest::newRow("diacritics") << u"محمد"_s << u"مُحَمَّدٌ"_s;
    QTest::newRow("superscript alef") << u"هذا"_s << u"هٰذا"_s;
    QTest::newRow("tatweel") << u"محمد"_s << u"محـــمد"_s;
    QTest::newRow("arabic-indic digits") << u"2024/15"_s << u"٢٠٢٤/١٥"_s;
    QTest::newRow("extended digits") << u"123"_s << u"۱۲۳"_s;
    QTest::newRow("presentation forms") << u"احمد"_s << u"ﺃﺣﻤﺪ"_s;
    QTest::newRow("lam-alef form") << u"سلام"_s << u"ﺳﻼﻡ"_s;
    QTest::newRow("latin case") << u"e-1024 abc"_s << u"E-1024 ABC"_s;
    QTest::newRow("both ways") << u"أحمد مصطفى"_s << u"احمد مصطفي"_s;
    QTest::newRow("persian yeh") << u"مصطفی"_s << u"مصطفى"_s;
    QTest::newRow("persian keheh") << u"کتاب"_s << u"كتاب"_s;
    QTest::newRow("doubled space") << u"السيد  مصطفى"_s << u"السيد مصطفى"_s;
    QTest::newRow("doubled space, latin") << u"abc  d"_s << u"abc d"_s;
}
