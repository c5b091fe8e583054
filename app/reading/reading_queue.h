#pragma once

#include "text_reader.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class AppDatabase;

// Reads the attachments of letters and documents in the background, one file at a time on a
// thread of its own (neither the UI thread nor the database's), newest record first: every
// attachment without a current text when it starts (so a run cut short, or an archive made
// before reading was added, is read to the end), then each file attached meanwhile. A result
// is kept as soon as a file is read. Each file is read by the reading process (ReaderProcess),
// under its limits: a file that overruns them is kept as failed, and the queue goes on. Pausing
// or stopping ends the reader at once; the pages read are kept as each is read (beside the
// database), and the file goes on from the next page after the pause or at the next start.
//
// UI thread.
class ReadingQueue : public QObject
{
    Q_OBJECT

public:
    explicit ReadingQueue(
        AppDatabase &db, TextReader::Limits limits = {}, QObject *parent = nullptr);
    // Stops, ending the reader of the file being read (within a few hundredths of a second).
    ~ReadingQueue() override;

    // The window's queue, when it has one (dialogs ask it to read a file first).
    static ReadingQueue *current();
    static void setCurrent(ReadingQueue *queue);

    // Reads until stop(): what is unread, then whatever prefer() names. How many it read.
    QCoro::Task<int> run();
    // Reads what is unread now and ends (the command line). `progress(done, total)` after
    // each file.
    QCoro::Task<int> runOnce(std::function<void(int done, int total)> progress = {});
    void stop();

    void setPaused(bool paused);
    bool paused() const;
    // A file attached, or to be read again: read next.
    void prefer(const QString &path);

    // Files read since it started, of how many known then; whether it is reading now.
    int done() const;
    int total() const;
    bool working() const;
    // The page being read (from 1) of the file being read, and how many it has: 0 until they
    // are counted. What the file is attached to ("الكتاب الوارد رقم 45"), when known.
    int page() const;
    int pages() const;
    QString record() const;

signals:
    void progressChanged();
    // A text was kept for this stored path.
    void textRead(const QString &path);
    // A page (from 0) of the file at this stored path was read; its text is kept with the
    // file's.
    void pageRead(const QString &path, int page);

private:
    struct Shared;
    static QCoro::Task<int> work(std::shared_ptr<Shared> shared, QPointer<ReadingQueue> self,
        bool keepGoing, std::function<void(int, int)> progress);
    void wake();

    std::shared_ptr<Shared> _shared;
};
