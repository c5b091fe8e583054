#pragma once

#include "data/server_connection.h"
#include "data/server_probe.h"
#include "data/server_trust.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>
#include <optional>

class BusyButton;
class FieldForm;
class QLabel;
class QProgressBar;
class QPushButton;

// Where this PC keeps its records: "هذا الجهاز فقط" or "خادم المكتب", with the server's
// address, port, database, user and password. "اختبار الاتصال" says what the server holds;
// "حفظ" puts the PC on it (or back on its own file) once the administrator confirms. An empty
// database on the server is offered this PC's archive, moved there, or a new empty archive.
// The password goes to the operating system's credential store, never to a file. The server
// is known by the office's certificate authority (its file's path typed in), or else its own
// certificate is fetched, its fingerprint shown, and "قبول الشهادة" keeps it once the
// administrator has compared it with the server's. "إعداد أدوار الأرشيف على الخادم" runs the
// server's administrator's set-up of the roles there, with the owner's account asked for it
// alone and kept nowhere.
class ServerForm : public QWidget
{
    Q_OBJECT

public:
    explicit ServerForm(QWidget *parent = nullptr);

    // Reads the settings as they are now.
    QCoro::Task<> load();
    QCoro::Task<> test();
    QCoro::Task<> save();
    QCoro::Task<> moveHere();
    QCoro::Task<> startEmpty();
    // Keeps the certificate the server showed, then tests again with it.
    QCoro::Task<> acceptCertificate();
    // Sets the typed server's archive up with roles, asking for its owner's account first.
    QCoro::Task<> setUpRoles();

    FieldForm *form() const { return _form; }
    QPushButton *testButton() const;
    QPushButton *saveButton() const;
    QPushButton *moveButton() const { return _move; }
    QPushButton *emptyButton() const { return _empty; }
    QPushButton *acceptButton() const { return _accept; }
    QPushButton *setUpButton() const;
    QLabel *stepLabel() const { return _step; }
    QLabel *statusLabel() const { return _status; }
    bool isBusy() const { return _busy; }

signals:
    // The PC now works on another archive: its session has ended.
    void switched();
    // load() has put the settings as they are now in the fields.
    void loaded();

private:
    bool serverChosen() const;
    void followMode();
    // The typed address, checked field by field; nothing (with the errors shown) when a field
    // is missing or wrong. An empty password keeps the one stored for the same server.
    QCoro::Task<std::optional<ServerAddress>> typedAddress(bool withPassword = true);
    // What the server holds, said under the buttons; nothing when it cannot be reached.
    QCoro::Task<std::optional<ServerProbe>> probe(ServerAddress address);
    // The server's certificate, shown with its fingerprint for the administrator to accept.
    QCoro::Task<> offerCertificate(ServerAddress address, QString before);
    void setStatus(const QString &text, bool error);
    void setBusy(bool busy, BusyButton *working = nullptr);
    QCoro::Task<> connectTo(ServerAddress address);

    FieldForm *_form;
    BusyButton *_test;
    BusyButton *_save;
    BusyButton *_setUp;
    QPushButton *_move;
    QPushButton *_empty;
    QPushButton *_accept;
    QLabel *_current;
    QLabel *_passwordNote;
    QLabel *_status;
    QLabel *_step;
    QProgressBar *_progress;
    bool _busy = false;
    std::optional<ServerAddress> _configured; // the server set now, without its password
    std::optional<ServerAddress> _emptyServer; // the empty server the two offers are for
    // The certificate offered to be accepted, and the server it came from.
    std::optional<ServerTrust::Certificate> _offered;
    QString _offeredBy;
    // Certificates accepted here, by "host:port", until the settings are saved.
    QHash<QString, QString> _acceptedHere;
};
