#pragma once

#include "core/record_list_page.h"

#include <optional>

class QPushButton;

// One register of official letters, incoming or outgoing: the newest letters, searched by
// number, subject or the other party, registered, edited, deleted, opened and printed.
class BooksPage : public RecordListPage
{
    Q_OBJECT

public:
    explicit BooksPage(bool isIncoming, QWidget *parent = nullptr);

    bool isIncoming() const { return _incoming; }
    QString title() const;
    // The other party's column: the sender of an incoming letter, the addressee of an outgoing.
    QString entityColumn() const;

    QCoro::Task<> edit(std::optional<Row> book);
    QCoro::Task<> remove(Row book);
    QCoro::Task<> printList();

    QPushButton *printButton() const { return _print; }

    // The second line of a letter's card.
    QString subtitleOf(const Row &book) const;

protected:
    QFuture<Rows> fetch(const QString &search) override;
    Card cardOf(const Row &row) const override;
    void add() override;
    void act(const Row &row, const QString &action) override;

private:
    bool _incoming;
    QPushButton *_print = nullptr;
};
