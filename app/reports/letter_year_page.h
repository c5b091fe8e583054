#pragma once

#include "core/full_page.h"
#include "data/follow_up.h"

#include <QCoroTask>
#include <optional>

class CardListView;
class ChoiceField;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

// A year of the registers: incoming, outgoing and answered letters per month, the average and
// the longest days to a reply, and the letters answered late or not yet; on screen and as PDF.
class LetterYearPage : public FullPage
{
    Q_OBJECT

public:
    // Opens the page over `context` on the current year.
    static QCoro::Task<> run(QWidget *context);

    explicit LetterYearPage(QWidget *parent = nullptr);

    // The Arabic names of the months, January first.
    static const QStringList &monthNames();

    QCoro::Task<> load(int year);
    bool isLoading() const { return _loading; }
    const std::optional<LetterYear> &shown() const { return _year; }
    ChoiceField *yearChoice() const { return _choice; }
    QPushButton *printButton() const { return _print; }
    CardListView *lateList() const { return _late; }
    // The month table's cell at `row` (0 for the headings) and `column`.
    QString cell(int row, int column) const;

    QCoro::Task<> print();

private:
    void show(const LetterYear &year);

    std::optional<LetterYear> _year;
    bool _loading = false;
    quint64 _generation = 0;
    ChoiceField *_choice;
    QPushButton *_print;
    QStackedWidget *_states;
    QGridLayout *_months;
    QLabel *_speed;
    QLabel *_lateTitle;
    CardListView *_late;
};
