/*
 * Shows one year of letters as a table by month, a sentence on reply times and a list of late
 * letters, under a year chooser and a print button. Opening the page or choosing a year starts
 * load, which awaits the year's figures and passes them to show; show rebuilds the widgets and
 * keeps the year for print. A generation counter lets only the newest load reach the screen. The
 * report is made from the kept year with the same month names and the same sentence, so paper and
 * screen agree.
 */
#include "letter_year_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "report_service.h"

#include <QComboBox>
#include <QCoroFuture>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A null column goes on as "no date" rather than as an empty string, so displayDate can tell the
// two apart.
QString dayText(const QVariant &value)
{
    return displayDate(value.isNull() ? std::nullopt : std::optional(value.toString()));
}

QString averageText(const LetterYear &year)
{
    if (year.measured == 0) return u"لا توجد ردود مرتبطة بكتب هذه السنة لقياس مدة الرد."_s;
    // Whole days as Arabic counts them; a fraction with one decimal.
    const double average = std::round(year.averageDays * 10) / 10;
    const QString averageDays = average == std::floor(average)
        ? FollowUp::days(int(average))
        : u"%1 يوم"_s.arg(QString::number(average, 'f', 1));
    // The letter number is filled in last, so a percent sign inside it cannot be taken for a later
    // placeholder.
    return u"متوسط مدة الرد: %1، على %2 من الكتب المجاب عنها. أطول مدة: %3، للكتاب "
           "رقم %4."_s.arg(averageDays)
               .arg(year.measured)
               .arg(FollowUp::days(year.longestDays))
               .arg(isolated(year.longestNo));
}

// A row without daysLate counts as 0 days late.
QString lateText(const Row &row)
{
    return FollowUp::late(int(row.integer(u"daysLate"_s).value_or(0)));
}

QString repliedText(const Row &row)
{
    return row.isNull(u"repliedOn"_s)
        ? u"لم يُرد عليه بعد"_s
        : u"رُدّ عليه في "_s + isolated(dayText(row.value(u"repliedOn"_s)));
}

// The frame's column takes over `content`, so the widgets in it become children of the frame. That
// holds for _months too: labels put into it later also land inside the card.
QFrame *card(const QString &title, QLayout *content)
{
    auto *frame = new QFrame;
    frame->setProperty("card", true);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    auto *heading = new QLabel(title);
    heading->setFont(Theme::font(17, QFont::Bold));
    column->addWidget(heading);
    column->addLayout(content);
    return frame;
}

} // namespace

// Index 0 is January, while QDate counts months from 1. There are twelve names only; the table's
// thirteenth entry, for letters without a date, gets its label in show.
const QStringList &LetterYearPage::monthNames()
{
    static const QStringList names
        = {u"كانون الثاني"_s, u"شباط"_s, u"آذار"_s, u"نيسان"_s, u"أيار"_s, u"حزيران"_s, u"تموز"_s,
            u"آب"_s, u"أيلول"_s, u"تشرين الأول"_s, u"تشرين الثاني"_s, u"كانون الأول"_s};
    return names;
}

QCoro::Task<> LetterYearPage::run(QWidget *context)
{
    // The base class is named because this class's own show hides the one inherited from FullPage.
    co_await FullPage::show(context, new LetterYearPage);
}

// The order of the two pages in _states is fixed: 0 is the spinner and 1 the content, and load and
// show switch by these numbers. The first load is launched last because the coroutine runs at once
// up to its first wait and already uses _states and _print.
LetterYearPage::LetterYearPage(QWidget *parent)
    : FullPage(parent)
    , _choice(new ChoiceField(u"السنة"_s, {}))
    , _print(new Button(Icons::icon(u"print"_s, Theme::colors().onPrimary), u"طباعة التقرير"_s))
    , _states(new QStackedWidget)
    , _months(new QGridLayout)
    , _speed(new QLabel)
    , _lateTitle(new QLabel)
    , _late(new CardListView)
{
    setObjectName(u"letterYearPage"_s);
    setTitle(u"تقرير الكتب حسب السنة"_s);
    _choice->setObjectName(u"yearChoice"_s);
    _choice->setFixedWidth(160);
    const int thisYear = QDate::currentDate().year();
    // Until the first answer brings the real list, the chooser offers just the current year.
    _choice->setOptions({{QString::number(thisYear), thisYear}});
    // `activated` is sent for the user's choice only. When show refills the chooser and selects a
    // year in code, no further load is started.
    connect(_choice->combo(), &QComboBox::activated, this, [this](int index) {
        launch(load(_choice->combo()->itemData(index).toInt()), u"letter year"_s);
    });
    _print->setObjectName(u"printButton"_s);
    _print->setProperty("variant", u"filled"_s);
    _print->setEnabled(false);
    connect(
        _print, &QPushButton::clicked, this, [this] { launch(print(), u"letter year print"_s); });
    setActions({_print});

    auto *waiting = new QWidget;
    auto *centre = new QGridLayout(waiting);
    centre->addWidget(new Spinner(40), 0, 0, Qt::AlignCenter);
    _states->addWidget(waiting);

    auto *body = new QWidget;
    body->setObjectName(u"scrollBody"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);
    auto *choose = new QHBoxLayout;
    choose->addWidget(_choice);
    choose->addStretch(1);
    column->addLayout(choose);
    _months->setHorizontalSpacing(24);
    _months->setVerticalSpacing(6);
    column->addWidget(card(u"الكتب في كل شهر"_s, _months));
    _speed->setObjectName(u"replySpeed"_s);
    _speed->setWordWrap(true);
    auto *speed = new QVBoxLayout;
    speed->addWidget(_speed);
    column->addWidget(card(u"سرعة الرد على الكتب الواردة"_s, speed));
    auto *late = new QVBoxLayout;
    _lateTitle->setObjectName(u"lateTitle"_s);
    _lateTitle->setProperty("muted", true);
    _lateTitle->setWordWrap(true);
    late->addWidget(_lateTitle);
    _late->setObjectName(u"lateLetters"_s);
    _late->setDivided(true);
    _late->setMinimumHeight(240);
    late->addWidget(_late);
    column->addWidget(card(u"الكتب التي تأخر الرد عليها"_s, late));
    _states->addWidget(verticalScrollArea(body));
    setBody(_states);
    launch(load(thisYear), u"letter year"_s);
}

// An empty place in the grid, or one that holds something other than a label, gives an empty
// string.
QString LetterYearPage::cell(int row, int column) const
{
    QLayoutItem *item = _months->itemAtPosition(row, column);
    auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
    return label ? label->text() : QString();
}

// Calls may overlap. If 2023 is asked for as generation 2 and 2024 as generation 3 before the
// first answer comes, the 2023 answer finds 2 ≠ 3 and leaves without touching anything, so
// _loading stays true until the 2024 answer arrives.
QCoro::Task<> LetterYearPage::load(int year)
{
    QPointer<LetterYearPage> self(this);
    const quint64 generation = ++_generation;
    _loading = true;
    // The spinner stands only while no year has been shown yet; afterwards the previous year stays
    // visible during the wait.
    if (!_year) _states->setCurrentIndex(0);
    _print->setEnabled(false);
    Settled<LetterYear> answer
        = co_await settle(AppDatabase::instance().followUp().year(year, QDate::currentDate()));
    // The page may be gone after the wait, so `self` is tested first: _generation is a member and
    // cannot be read from a deleted page.
    if (!self || generation != _generation) co_return;
    _loading = false;
    if (!answer.value) {
        showLoadFailure(this, answer.failure);
        co_return;
    }
    show(*answer.value);
}

// Can be called again for each year loaded: options, table and cards are replaced, not added to.
void LetterYearPage::show(const LetterYear &year)
{
    _year = year;
    // The years that have letters, and the one shown even when it has none.
    QList<int> years = year.years;
    if (!years.contains(year.year)) years.append(year.year);
    // Newest first: with letters in 2024 and 2022 and the empty year 2023 shown, the list reads
    // 2024, 2023, 2022.
    std::sort(years.begin(), years.end(), std::greater<int>());
    QList<std::pair<QString, QVariant>> options;
    for (int y : years)
        options.append({QString::number(y), y});
    _choice->setOptions(options);
    _choice->setCurrentData(year.year);

    // takeAt hands over the layout item but not its widget, so both are deleted. A label left
    // behind would remain a child of the card and be drawn under the new table.
    while (QLayoutItem *item = _months->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto put = [this](int row, int column, const QString &text, bool bold) {
        auto *label = new QLabel(text);
        if (bold) label->setFont(Theme::font(15, QFont::Bold));
        // Numbers stand under their heading, at its start side.
        label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        _months->addWidget(label, row, column);
    };
    const QStringList headings = {u"الشهر"_s, u"الواردة"_s, u"الصادرة"_s, u"أُجيب عنها"_s};
    for (int c = 0; c < headings.size(); ++c)
        put(0, c, headings.at(c), true);
    LetterYear::Month total;
    // Kept apart from `m` because the undated entry may be skipped. Months fill rows 1 to 12; the
    // total then stands in row 13, or in row 14 when undated letters take row 13.
    int row = 1;
    for (int m = 0; m < 13; ++m) {
        const LetterYear::Month &month = year.months.at(m);
        // The letters without a readable date are listed only when there are some.
        if (m == 12 && month.incoming + month.outgoing + month.answered == 0) continue;
        put(row, 0, m < 12 ? monthNames().at(m) : u"بلا تاريخ"_s, false);
        put(row, 1, QString::number(month.incoming), false);
        put(row, 2, QString::number(month.outgoing), false);
        put(row, 3, QString::number(month.answered), false);
        // Undated letters have a row of their own but are left out of the year's total, which is
        // the sum of the twelve months.
        if (m < 12) {
            total.incoming += month.incoming;
            total.outgoing += month.outgoing;
            total.answered += month.answered;
        }
        ++row;
    }
    put(row, 0, u"مجموع السنة"_s, true);
    put(row, 1, QString::number(total.incoming), true);
    put(row, 2, QString::number(total.outgoing), true);
    put(row, 3, QString::number(total.answered), true);
    // The empty fifth column takes the spare width, which keeps the four filled ones together.
    _months->setColumnStretch(4, 1);

    _speed->setText(averageText(year));
    _lateTitle->setText(year.late.isEmpty()
            ? u"لم يتأخر الرد على أي كتاب له موعد رد في هذه السنة."_s
            : u"%1 من كتب السنة تجاوزت موعد الرد، الأطول تأخراً أولاً."_s.arg(year.late.size()));
    QList<Card> cards;
    for (const Row &late : year.late) {
        Card c;
        c.title = late.text(u"bookNo"_s) + u" — "_s + late.text(u"subject"_s);
        c.subtitle = {u"موعد الرد: "_s + isolated(dayText(late.value(u"replyDue"_s))) + u" • "_s
            + repliedText(late)};
        c.pill = lateText(late);
        // A letter still unanswered is marked more strongly than one answered late.
        c.pillTone = late.isNull(u"repliedOn"_s) ? Card::Tone::Error : Card::Tone::Warning;
        cards.append(c);
    }
    _late->cards()->setCards(cards);
    // Hidden when empty, since its minimum height would otherwise leave a blank block under the
    // title.
    _late->setVisible(!cards.isEmpty());
    _states->setCurrentIndex(1);
    _print->setEnabled(true);
}

// Prints the year last shown without reading it again. The method is public, so it checks for a
// year itself and does not rely on the disabled button.
QCoro::Task<> LetterYearPage::print()
{
    if (!_year) co_return;
    co_await attempt(this, u"تعذرت الطباعة: "_s,
        ReportService::present(this, u"تقرير الكتب لسنة %1.pdf"_s.arg(_year->year),
            ReportService::letterYearReport(*_year, monthNames(), averageText(*_year))));
}
