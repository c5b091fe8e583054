#pragma once

#include "data/scan_inbox.h"

#include <QCoroTask>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class CardListView;
class QLabel;
class QPushButton;
class QStackedWidget;

// The scan inbox: what the office's scanner has saved into its folder, each scan with a picture
// of its first page, to register as an incoming or outgoing letter or as a document (the dialog
// opens with the scan attached; once saved, the scan leaves the inbox for the archive folder,
// after its copy there was found whole) or to delete. Looks at the folder every second while
// shown; a scan still being written waits until it has not changed for several seconds and is
// whole. An administrator chooses the folder.
class InboxPage : public QWidget
{
    Q_OBJECT

public:
    explicit InboxPage(QWidget *parent = nullptr);

    // Reads the setting (when not read yet) and the folder, and shows what is there.
    QCoro::Task<> refresh();
    QCoro::Task<> chooseFolder();
    // Runs a card's action ("incoming", "outgoing", "document", "preview", "delete").
    QCoro::Task<> act(ScanInbox::File file, QString action);

    const ScanInbox::Reading &reading() const { return _reading; }
    QString folder() const { return _folder; }
    CardListView *list() const { return _view; }
    QLabel *stateText() const { return _state; }
    QPushButton *folderButton() const { return _choose; }
    // The steady clock that tells how long a scan has been still (tests give their own).
    void setClock(std::function<std::chrono::milliseconds()> clock) { _clock = std::move(clock); }

signals:
    // After each reading of the folder has been shown.
    void refreshed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void show(const ScanInbox::Reading &reading);
    QCoro::Task<> finishRegistered(ScanInbox::File file, QString stored);

    std::function<std::chrono::milliseconds()> _clock;
    QString _folder;
    bool _folderRead = false;
    bool _reading_ = false;
    ScanInbox::Reading _reading;
    QTimer _poll;
    QPushButton *_choose;
    QStackedWidget *_body;
    QLabel *_state;
    QLabel *_where;
    CardListView *_view;
};
