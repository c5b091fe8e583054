#pragma once

#include "data/row.h"
#include "dialog_card.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TextField;
class ReadingQueue;

// Under an attachment in the letter and document dialogs: whether its text was read, and the
// button that shows it.
class ReadTextLine : public QWidget
{
    Q_OBJECT

public:
    explicit ReadTextLine(QWidget *parent = nullptr);
    // The stored path of the attachment shown (none hides the line).
    void setPath(const std::optional<QString> &storedPath);
    QString stateText() const;

signals:
    void shown(); // the state of the latest path is on the line

private:
    QCoro::Task<> load();

    std::optional<QString> _stored;
    quint64 _request = 0;
    QLabel *_state;
    QPushButton *_open;
};

// The text read from one attachment: read-only, to copy from or search within, with a way
// to have it read again.
class ReadTextDialog : public DialogCard
{
    Q_OBJECT

public:
    static QCoro::Task<> run(QWidget *context, QString storedPath);

    // `text`: the stored result, as TextStore::of gives it.
    ReadTextDialog(QString storedPath, const Row &text, QWidget *parent = nullptr);
    QPlainTextEdit *textView() const { return _text; }
    // Selects the next place that holds what is typed in the search field; false when none.
    bool findNext();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showText(const Row &text);

    QString _stored;
    QLabel *_note;
    QPlainTextEdit *_text;
    TextField *_find;
    QLabel *_found;
    QPushButton *_copy;
    QPushButton *_again;
};

// In the window's header while attachments are read: the page being read and the record its
// file belongs to ("قراءة المرفقات: صفحة 2 من 4 — الكتاب الوارد رقم 45"), or "قراءة المرفقات:
// 3 من 12" files until the file's pages are counted, with a button that pauses and resumes
// the reading.
class ReadingIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit ReadingIndicator(ReadingQueue *queue, QWidget *parent = nullptr);

private:
    void refresh();

    ReadingQueue *_queue;
    QLabel *_label;
    QToolButton *_pause;
};
