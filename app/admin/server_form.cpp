/*
 * Lets a PC choose between its own archive and one on the office's server, and carries out the
 * change. load() fills the form from the saved settings; typedAddress() turns the fields into an
 * address, and probe() connects with it and decides what to offer. From there connectTo() switches
 * over, moveHere() copies this PC's archive first, and setUpRoles() works on the server with
 * another account. `_emptyServer` and `_offered` carry a probe's findings to the buttons pressed
 * later, and `_busy` keeps the actions apart. A finished change ends in `switched`.
 */
#include "server_form.h"

#include "core/async.h"
#include "core/button.h"
#include "core/dialog_card.h"
#include "core/field_form.h"
#include "core/field_frame.h"
#include "core/form_section.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/platform.h"
#include "core/server_access.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/background.h"
#include "data/backups.h"
#include "data/date_text.h"
#include "data/server_roles.h"
#include "data/server_settings.h"
#include "data/session.h"

#include <QComboBox>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString thisPC = u"هذا الجهاز فقط"_s;
const QString officeServer = u"خادم المكتب"_s;

// The column names are the keys by which the rest of the code finds its fields, so renaming one
// means changing each lookup by that name.
QList<FieldDefinition> serverFields()
{
    using Kind = FieldDefinition::Kind;
    const FieldDefinition::Views form = FieldDefinition::Form;
    return {
        {.column = u"mode"_s,
            .label = u"أين تُحفظ سجلات الأرشيف"_s,
            .kind = Kind::Choice,
            .views = form},
        {.column = u"host"_s, .label = u"عنوان الخادم"_s, .views = form},
        {.column = u"port"_s, .label = u"المنفذ"_s, .views = form},
        {.column = u"database"_s, .label = u"قاعدة البيانات"_s, .views = form},
        {.column = u"user"_s, .label = u"اسم المستخدم على الخادم"_s, .views = form},
        {.column = u"password"_s, .label = u"كلمة المرور"_s, .kind = Kind::Password, .views = form},
        {.column = u"caFile"_s,
            .label = u"ملف شهادة جهة الشهادات للمكتب (إن كان لدى المكتب جهة شهادات)"_s,
            .views = form},
    };
}

QLabel *wrapped(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Selectable so that a failure text or a certificate's fingerprint can be copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Asks before the PC goes over to another archive; true for the filled button.
QCoro::Task<bool> confirmSwitch(QWidget *context, QString title, QString text, QString action)
{
    auto *card = new DialogCard(title);
    card->setObjectName(u"confirmServer"_s);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    card->content()->addWidget(label);
    // Cancel has the first focus: the filled button changes the archive this PC works on, so it
    // has to be chosen on purpose.
    card->setInitialFocus(card->addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s));
    card->addButton(action, DialogResult::Accepted, u"filled"_s);
    card->setMaximumCardWidth(480);
    co_return co_await ModalOverlay::run(context, card) == DialogResult::Accepted;
}

// The owner's account for the set-up, asked each time: nothing when the administrator cancels.
QCoro::Task<std::optional<std::pair<QString, QString>>> askOwner(QWidget *context, QString user)
{
    auto *card = new DialogCard(u"إعداد أدوار الأرشيف على الخادم"_s);
    card->setObjectName(u"ownerAccount"_s);
    auto *label = new QLabel(
        u"يجري الإعداد بحساب مالك قاعدة البيانات على الخادم (وله أن ينشئ الأدوار)، مرة واحدة "
        "ثم بعد كل إصدار جديد من البرنامج أو من الخادم. تُستعمل كلمة مروره لهذا الإعداد وحده، "
        "ولا تُحفظ على هذا الجهاز."_s);
    label->setWordWrap(true);
    card->content()->addWidget(label);
    auto *fields = new FieldForm({{.column = u"owner"_s,
                                      .label = u"حساب مالك قاعدة البيانات"_s,
                                      .views = FieldDefinition::Form},
                                     {.column = u"ownerPassword"_s,
                                         .label = u"كلمة مرور المالك"_s,
                                         .kind = FieldDefinition::Kind::Password,
                                         .views = FieldDefinition::Form}},
        card);
    fields->addTo(card->content());
    // Read as typed: the card is the overlay's, gone once it closes.
    auto typed = std::make_shared<std::pair<QString, QString>>(user, QString());
    TextField *owner = fields->textField(u"owner"_s);
    TextField *password = fields->textField(u"ownerPassword"_s);
    owner->setText(user);
    // The handlers share ownership of `typed`, so the values are still there when the card and its
    // fields are gone. The account name is trimmed; the password is kept exactly as typed, since a
    // space can belong to it.
    QObject::connect(owner->edit(), &QLineEdit::textChanged, card,
        [typed](const QString &text) { typed->first = text.trimmed(); });
    QObject::connect(password->edit(), &QLineEdit::textChanged, card,
        [typed](const QString &text) { typed->second = text; });
    card->addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s);
    card->addButton(u"إعداد"_s, DialogResult::Accepted, u"filled"_s);
    // With an account name already filled in, typing can start at the password.
    card->setInitialFocus(user.isEmpty() ? owner->edit() : password->edit());
    card->setMaximumCardWidth(520);
    const bool accepted = co_await ModalOverlay::run(context, card) == DialogResult::Accepted;
    if (!accepted) co_return std::nullopt;
    co_return *typed;
}

} // namespace

ServerForm::ServerForm(QWidget *parent)
    : QWidget(parent)
    , _form(new FieldForm(serverFields(), this))
    , _test(new BusyButton(
          Icons::icon(u"network_check"_s, Theme::colors().primary), u"اختبار الاتصال"_s))
    , _save(new BusyButton(Icons::icon(u"save"_s, Theme::colors().onPrimary), u"حفظ"_s))
    , _setUp(new BusyButton(Icons::icon(u"admin_panel_settings"_s, Theme::colors().primary),
          u"إعداد أدوار الأرشيف على الخادم"_s))
    , _move(new Button(Icons::icon(u"cloud_upload"_s, Theme::colors().onPrimary),
          u"نقل أرشيف هذا الجهاز إلى الخادم"_s))
    , _empty(new Button(Icons::icon(u"create_new_folder"_s, Theme::colors().primary),
          u"بدء أرشيف جديد فارغ على الخادم"_s))
    , _accept(
          new Button(Icons::icon(u"verified_user"_s, Theme::colors().primary), u"قبول الشهادة"_s))
    , _current(wrapped(u"serverCurrent"_s))
    , _passwordNote(wrapped(u"passwordNote"_s))
    , _status(wrapped(u"serverStatus"_s))
    , _step(wrapped(u"serverStep"_s))
    , _progress(new QProgressBar)
{
    setObjectName(u"serverForm"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(_current);
    auto *section = new FormSection(u"مكان حفظ السجلات"_s, u"storage"_s);
    _form->addTo(section, _form->fields());
    column->addWidget(section);
    _passwordNote->setProperty("muted", true);
    _passwordNote->setVisible(false);
    column->addWidget(_passwordNote);

    ChoiceField *mode = _form->choiceField(u"mode"_s);
    mode->setOptions({{thisPC, u"local"_s}, {officeServer, u"server"_s}});
    // Connected after the options are in, so filling the list does not call followMode(); the
    // constructor calls it once itself, when everything is built.
    connect(mode->combo(), &QComboBox::currentIndexChanged, this, [this] { followMode(); });
    // A starting value: load() replaces it when the saved settings name a host, and leaves it
    // otherwise.
    _form->textField(u"port"_s)->setText(u"5432"_s);
    _form->settle();

    _test->setObjectName(u"testButton"_s);
    _test->setProperty("variant", u"outlined"_s);
    _save->setObjectName(u"saveButton"_s);
    _save->setProperty("variant", u"filled"_s);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(_save);
    buttons->addWidget(_test);
    buttons->addStretch(1);
    column->addLayout(buttons);
    _status->setVisible(false);
    column->addWidget(_status);
    _accept->setObjectName(u"acceptButton"_s);
    _accept->setProperty("variant", u"outlined"_s);
    _accept->setVisible(false);
    auto *acceptRow = new QHBoxLayout;
    acceptRow->addWidget(_accept);
    acceptRow->addStretch(1);
    column->addLayout(acceptRow);
    _step->setVisible(false);
    column->addWidget(_step);
    _progress->setObjectName(u"serverProgress"_s);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(8);
    _progress->setVisible(false);
    column->addWidget(_progress);
    // Offered when the server's database is empty.
    _move->setObjectName(u"moveButton"_s);
    _move->setProperty("variant", u"filled"_s);
    _empty->setObjectName(u"emptyButton"_s);
    _empty->setProperty("variant", u"outlined"_s);
    auto *offers = new QHBoxLayout;
    offers->setSpacing(8);
    offers->addWidget(_move);
    offers->addWidget(_empty);
    offers->addStretch(1);
    column->addLayout(offers);
    // These offers start hidden, because they need an address that probe() has found empty or
    // unfinished.
    _move->setVisible(false);
    _empty->setVisible(false);
    // The server's administrator's step, beside the PC's own settings.
    _setUp->setObjectName(u"setUpButton"_s);
    _setUp->setProperty("variant", u"outlined"_s);
    auto *setUpRow = new QHBoxLayout;
    setUpRow->addWidget(_setUp);
    setUpRow->addStretch(1);
    column->addLayout(setUpRow);
    column->addStretch(1);

    connect(_test, &QPushButton::clicked, this, [this] { launch(test(), u"server test"_s); });
    connect(_save, &QPushButton::clicked, this, [this] { launch(save(), u"server save"_s); });
    connect(_move, &QPushButton::clicked, this, [this] { launch(moveHere(), u"server move"_s); });
    connect(
        _empty, &QPushButton::clicked, this, [this] { launch(startEmpty(), u"server start"_s); });
    connect(_accept, &QPushButton::clicked, this,
        [this] { launch(acceptCertificate(), u"server certificate"_s); });
    connect(
        _setUp, &QPushButton::clicked, this, [this] { launch(setUpRoles(), u"server roles"_s); });
    for (const QString &field : {u"host"_s, u"port"_s, u"database"_s, u"user"_s, u"password"_s})
        connect(
            _form->textField(field)->edit(), &QLineEdit::returnPressed, _save, &QPushButton::click);
    // What a test said, and what it offered, was of the server typed before.
    for (const QString &field : {u"host"_s, u"port"_s, u"database"_s, u"user"_s, u"caFile"_s})
        connect(_form->textField(field)->edit(), &QLineEdit::textEdited, this, [this] {
            if (_busy) return;
            // textEdited comes from typing and not from setText(), so load() can fill the fields
            // without ending up here. The password is not among these fields: an offer keeps the
            // whole address that was probed, with the password used then.
            setStatus(QString(), false);
            _move->setVisible(false);
            _empty->setVisible(false);
            _accept->setVisible(false);
            _emptyServer.reset();
            _offered.reset();
        });
    // Brings the fields and buttons in line with the mode before the form is first shown, as no
    // signal has done it so far.
    followMode();
    setFocusProxy(mode->combo());
}

QPushButton *ServerForm::testButton() const
{
    return _test;
}

QPushButton *ServerForm::saveButton() const
{
    return _save;
}

QPushButton *ServerForm::setUpButton() const
{
    return _setUp;
}

bool ServerForm::serverChosen() const
{
    // The choice is read from the item's data, not its Arabic label, so the label can be reworded
    // freely.
    return _form->choiceField(u"mode"_s)->currentData().toString() == u"server"_s;
}

// Sets what can be used from two facts, the chosen mode and `_busy`. It runs when the mode changes
// and at the end of setBusy(), so neither of them has to know the other's rules.
void ServerForm::followMode()
{
    const bool server = serverChosen();
    for (const QString &field :
        {u"host"_s, u"port"_s, u"database"_s, u"user"_s, u"password"_s, u"caFile"_s})
        _form->textField(field)->setEnabled(server && !_busy);
    _test->setEnabled(server && !_busy);
    _setUp->setVisible(server);
    _setUp->setEnabled(!_busy);
    // The offers were for the server typed before.
    if (!server) {
        // Cleared in local mode only. setBusy(false) comes through here right after a probe, and
        // clearing in server mode too would wipe the offers that probe had just made.
        _move->setVisible(false);
        _empty->setVisible(false);
        _accept->setVisible(false);
        _emptyServer.reset();
        _offered.reset();
    }
    _accept->setEnabled(!_busy);
}

// Reads the settings on a worker and refills the form, dropping what was typed. `loaded` is
// emitted after a successful read; a failed one leaves the fields alone and shows its reason in
// the status line.
QCoro::Task<> ServerForm::load()
{
    QPointer<ServerForm> self(this);
    const QString folder = AppDatabase::defaultFolder();
    Settled<ServerSettings> settings
        = co_await settle(Background::run([folder] { return ServerSettings::load(folder); }));
    if (!self) co_return;
    if (!settings.value) {
        setStatus(settings.failure, true);
        co_return;
    }
    const ServerSettings &s = *settings.value;
    // Holds a value only while the server is in use. A PC back on its own archive can still have a
    // saved address: that fills the fields below, but does not count as the current connection.
    _configured = s.useServer ? std::optional(s.server) : std::nullopt;
    _form->choiceField(u"mode"_s)->setCurrentData(s.useServer ? u"server"_s : u"local"_s);
    if (!s.server.host.isEmpty()) {
        _form->textField(u"host"_s)->setText(s.server.host);
        _form->textField(u"port"_s)->setText(QString::number(s.server.port));
        _form->textField(u"database"_s)->setText(s.server.database);
        _form->textField(u"user"_s)->setText(s.server.user);
        // Shown with the platform's separators; typedAddress() turns them back before it looks for
        // the file.
        _form->textField(u"caFile"_s)->setText(QDir::toNativeSeparators(s.server.caFile));
    }
    // Left empty on purpose: an empty password field means the saved one, which typedAddress()
    // looks up when it is needed.
    _form->textField(u"password"_s)->setText(QString());
    _passwordNote->setText(u"كلمة المرور محفوظة في مخزن كلمات المرور لدى النظام؛ اتركها فارغة "
                           "لإبقائها، أو اكتب غيرها."_s);
    _passwordNote->setVisible(_configured.has_value());
    _current->setText(_configured
            ? u"يعمل هذا الجهاز الآن على أرشيف خادم المكتب %1، ويراه كل موظف يتصل به."_s.arg(
                isolatedAddress(_configured->name()))
            : u"يعمل هذا الجهاز الآن على أرشيفه وحده، في ملف على هذا الجهاز."_s);
    _form->settle();
    // Called directly because setting the mode to the value it already had gives no signal.
    followMode();
    emit loaded();
}

void ServerForm::setStatus(const QString &text, bool error)
{
    // An empty text hides the line, which is how callers clear an earlier message.
    _status->setText(text);
    _status->setStyleSheet(
        u"color: %1;"_s.arg((error ? Theme::colors().error : Theme::colors().onSurface).name()));
    _status->setVisible(!text.isEmpty());
}

void ServerForm::setBusy(bool busy, BusyButton *working)
{
    // Has to be set before followMode() at the end, which reads it to enable or disable the
    // fields. `working` is the button that shows the activity, and may be null when the step has
    // none.
    _busy = busy;
    if (working) working->setBusy(busy);
    _form->choiceField(u"mode"_s)->setEnabled(!busy);
    _save->setEnabled(!busy);
    _move->setEnabled(!busy);
    _empty->setEnabled(!busy);
    followMode();
}

// Checks the fields and builds the address in three steps: the fields themselves, the certificate
// to expect, then the password. Nothing is returned when a field is wrong, the password is missing
// or its lookup fails, and the reason is by then on the page, so callers simply stop.
QCoro::Task<std::optional<ServerAddress>> ServerForm::typedAddress(bool withPassword)
{
    ServerAddress address;
    TextField *first = nullptr;
    // Marks a blank field and remembers the first one at fault. The checks carry on after a fault,
    // so one attempt marks every wrong field, and a field put right loses its old message.
    const auto required = [&first](TextField *field) {
        const bool blank = field->text().trimmed().isEmpty();
        field->setErrorText(blank ? u"مطلوب"_s : QString());
        if (blank && !first) first = field;
        return field->text().trimmed();
    };
    address.host = required(_form->textField(u"host"_s));
    TextField *port = _form->textField(u"port"_s);
    bool ok = false;
    address.port = port->text().trimmed().toInt(&ok);
    // `ok` is false for text that is no number or is blank, so "abc" is refused by it; 70000
    // converts well and is refused by the range.
    if (!ok || address.port < 1 || address.port > 65535) {
        port->setErrorText(u"أدخل رقم منفذ من 1 إلى 65535"_s);
        if (!first) first = port;
    } else {
        port->setErrorText(QString());
    }
    address.database = required(_form->textField(u"database"_s));
    address.user = required(_form->textField(u"user"_s));
    TextField *caFile = _form->textField(u"caFile"_s);
    const QString typedCa = caFile->text().trimmed();
    caFile->setErrorText(QString());
    if (!typedCa.isEmpty()) {
        const QFileInfo ca(QDir::fromNativeSeparators(typedCa));
        if (!ca.isFile()) {
            caFile->setErrorText(u"لا يوجد ملف بهذا المسار"_s);
            if (!first) first = caFile;
        } else {
            // Made absolute so that the path does not depend on the folder the program was started
            // in.
            address.caFile = ca.absoluteFilePath();
        }
    } else {
        // The certificate accepted for this server: here, or when the settings were saved.
        const QString server = u"%1:%2"_s.arg(address.host).arg(address.port);
        // The key is host and port, such as "archive:5432", in the form offerCertificate() writes
        // to `_offeredBy`. A certificate accepted on this form comes before the saved one, so
        // accepting a renewed certificate takes effect at once. With a file of the certificate
        // authority this branch is skipped and no accepted certificate is set.
        if (_acceptedHere.contains(server))
            address.acceptedCertificate = _acceptedHere.value(server);
        else if (_configured && _configured->host == address.host
            && _configured->port == address.port)
            address.acceptedCertificate = _configured->acceptedCertificate;
    }
    TextField *password = _form->textField(u"password"_s);
    address.password = password->text();
    password->setErrorText(QString());
    if (first) {
        FieldForm::showField(first);
        co_return std::nullopt;
    }
    // setUpRoles() takes this way out: it asks for the owner's password later and needs none from
    // the form.
    if (!withPassword) co_return address;
    if (address.password.isEmpty()) {
        // The password kept for this very server, if any; the account's on the same server
        // is the same for another of its databases.
        std::optional<QString> kept;
        QStringList keys;
        if (_configured && _configured->host == address.host && _configured->port == address.port
            && _configured->user == address.user) {
            // The saved password is looked up only when host, port and user are all unchanged, so
            // it does not go to another server or account. If just the database differs, say
            // "archive" saved and "archive2" typed, the typed address's key is tried first and the
            // saved address's key after it.
            keys.append(ServerSettings::credentialKey(address));
            if (ServerSettings::credentialKey(*_configured) != keys.first())
                keys.append(ServerSettings::credentialKey(*_configured));
        }
        QPointer<ServerForm> self(this);
        for (const QString &key : std::as_const(keys)) {
            try {
                // Without a credential store `kept` stays empty, and the field is marked as
                // required below.
                if (CredentialStore *store = Platform::credentialStore())
                    kept = co_await store->read(key);
            } catch (const AppError &e) {
                // A store that fails to answer ends the attempt with its own message, which is
                // different from finding no password there.
                if (self) setStatus(e.text(), true);
                co_return std::nullopt;
            }
            if (!self) co_return std::nullopt;
            if (kept) break;
        }
        if (!kept) {
            password->setErrorText(u"مطلوب"_s);
            FieldForm::showField(password);
            co_return std::nullopt;
        }
        address.password = *kept;
    }
    co_return address;
}

// Connects once and turns the answer into the status line and the offers that fit. It returns
// nothing when no connection was made; otherwise the caller still has to look at what was found,
// since a refused or empty database is returned too.
QCoro::Task<std::optional<ServerProbe>> ServerForm::probe(ServerAddress address)
{
    QPointer<ServerForm> self(this);
    _accept->setVisible(false);
    _offered.reset();
    // With neither an authority's file nor an accepted certificate there is nothing to check the
    // server against, so no login is tried: the certificate is fetched and shown instead.
    if (address.caFile.isEmpty() && address.acceptedCertificate.isEmpty()) {
        co_await offerCertificate(address, QString());
        co_return std::nullopt;
    }
    setStatus(u"يجري الاتصال بالخادم…"_s, false);
    Settled<ServerProbe> found
        = co_await settle(Background::run([address] { return ServerProbe::of(address); }));
    if (!self) co_return std::nullopt;
    if (!found.value) {
        // The test below looks for a phrase inside the failure text. If that message is reworded
        // where it is made, the phrase here has to follow, or a renewed certificate is no longer
        // offered.
        setStatus(found.failure, true);
        // A certificate renewed by the server's administrator is accepted the same way; the
        // reason above says first that the identity changed.
        if (address.caFile.isEmpty() && found.failure.contains(u"تغيّرت هوية الخادم"_s))
            co_await offerCertificate(address, found.failure);
        co_return std::nullopt;
    }
    // These two findings are shown in the error colour, and they bring no offer.
    const bool refused = found.value->found == ServerProbe::Found::Foreign
        || found.value->found == ServerProbe::Found::Newer;
    setStatus(found.value->summary(), refused);
    const bool empty = found.value->found == ServerProbe::Found::Empty
        || found.value->found == ServerProbe::Found::Unfinished;
    // An unfinished database can be moved into but not started as a new archive: it shows the move
    // button alone, while an empty one shows both.
    _move->setVisible(empty);
    _empty->setVisible(found.value->found == ServerProbe::Found::Empty);
    // The address is kept as probed, password included, for moveHere() and startEmpty(). Any other
    // finding clears it, so an older offer cannot be carried out.
    _emptyServer = empty ? std::optional(address) : std::nullopt;
    co_return found.value;
}

// Fetches the server's certificate with the host and port alone; no account or password is handed
// to the fetch. `before` is a failure to repeat above the new text, so that offering the
// certificate does not wipe the reason for it.
QCoro::Task<> ServerForm::offerCertificate(ServerAddress address, QString before)
{
    QPointer<ServerForm> self(this);
    const QString host = address.host;
    const int port = address.port;
    Settled<ServerTrust::Certificate> fetched
        = co_await settle(Background::run([host, port] { return ServerTrust::fetch(host, port); }));
    if (!self) co_return;
    const QString lead = before.isEmpty() ? QString() : before + u"\n\n"_s;
    if (!fetched.value) {
        setStatus(lead + fetched.failure, true);
        co_return;
    }
    // A certificate issued by an authority cannot be accepted by its fingerprint here: the message
    // asks for the authority's file and the accept button stays hidden.
    if (!fetched.value->selfSigned) {
        setStatus(lead
                + u"شهادة الخادم %1 صادرة عن جهة شهادات: اختر ملف شهادة تلك الجهة في «ملف شهادة "
                  "جهة الشهادات للمكتب»."_s.arg(host),
            true);
        co_return;
    }
    _offered = fetched.value;
    // Stored with the certificate because acceptCertificate() files it under this server and does
    // not read the fields again.
    _offeredBy = u"%1:%2"_s.arg(host).arg(port);
    setStatus(lead
            + u"لم تُعتمد هوية الخادم %1 بعد. بصمة شهادته (SHA-256):\n%2\nطابقها حرفاً حرفاً "
              "مع بصمة شهادة الخادم عند مديره (openssl x509 -in server.crt -noout -fingerprint "
              "-sha256)، ثم اضغط «قبول الشهادة». لم تُرسل كلمة المرور إلى الخادم."_s.arg(
                  host, fetched.value->fingerprint),
        true);
    _accept->setVisible(true);
}

QCoro::Task<> ServerForm::acceptCertificate()
{
    if (_busy || !_offered) co_return;
    QPointer<ServerForm> self(this);
    // Copied before the wait, as `_offered` is a member that other handlers reset.
    const ServerTrust::Certificate certificate = *_offered;
    const QString server = _offeredBy;
    const QString folder = AppDatabase::defaultFolder();
    setBusy(true);
    Settled<QString> kept = co_await settle(
        Background::run([folder, certificate] { return ServerTrust::keep(folder, certificate); }));
    if (!self) co_return;
    // Has to come before test() below, which returns at once while `_busy` is set.
    setBusy(false);
    if (!kept.value) {
        setStatus(kept.failure, true);
        co_return;
    }
    _acceptedHere.insert(server, *kept.value);
    _accept->setVisible(false);
    _offered.reset();
    // The test is repeated with the certificate just filed: typedAddress() now finds it in
    // `_acceptedHere`, so probe() goes on to connect.
    co_await test();
}

QCoro::Task<> ServerForm::test()
{
    if (_busy || !serverChosen()) co_return;
    QPointer<ServerForm> self(this);
    setBusy(true, _test);
    const std::optional<ServerAddress> address = co_await typedAddress();
    // The result is not needed here, since probe() itself has set the status and the offers. The
    // form is tested after each wait because it may have been closed meanwhile.
    if (self && address) co_await probe(*address);
    if (self) setBusy(false, _test);
}

// Two ways out: back to this PC's own archive, or over to the typed server. Server settings are
// not written before a probe has found an archive there, so a mistyped address leaves the PC where
// it was.
QCoro::Task<> ServerForm::save()
{
    if (_busy) co_return;
    QPointer<ServerForm> self(this);
    if (!serverChosen()) {
        // No server is in use, so there is nothing to switch and the session goes on.
        if (!_configured) {
            showSnack(this, u"يعمل هذا الجهاز على أرشيفه وحده؛ لم يتغير شيء."_s);
            co_return;
        }
        if (!co_await confirmSwitch(this, u"العمل على هذا الجهاز فقط"_s,
                u"سيعمل هذا الجهاز على أرشيفه الذي في ملفه، لا على أرشيف خادم المكتب، وتنتهي "
                "جلستك الآن. يبقى أرشيف الخادم كما هو لبقية الموظفين."_s,
                u"العمل على هذا الجهاز"_s)
            || !self)
            co_return;
        setBusy(true, _save);
        // attempt() shows the failure itself; its result just decides whether `switched` follows.
        const bool done = co_await attempt(
            this, u"تعذر تغيير مكان الأرشيف: "_s, ServerAccess::switchTo(std::nullopt));
        if (!self) co_return;
        setBusy(false, _save);
        if (done) {
            showSnack(this, u"صار هذا الجهاز يعمل على أرشيفه وحده؛ سجّل الدخول بحسابك عليه."_s);
            emit switched();
        }
        co_return;
    }
    setBusy(true, _save);
    const std::optional<ServerAddress> address = co_await typedAddress();
    std::optional<ServerProbe> found;
    if (self && address) found = co_await probe(*address);
    if (!self) co_return;
    // Released before connectTo(), which asks its question first and sets the busy state again for
    // the switch itself.
    setBusy(false, _save);
    // Refused, unreachable, or empty: what to do is said under the buttons.
    if (!found || found->found != ServerProbe::Found::Archive) co_return;
    co_await connectTo(*address);
}

// Shared by save(), for an archive found on the server, and startEmpty(), for an empty database.
// The address comes by value, so nothing that happens to the form while the question is open can
// change it.
QCoro::Task<> ServerForm::connectTo(ServerAddress address)
{
    QPointer<ServerForm> self(this);
    if (!co_await confirmSwitch(this, u"الاتصال بخادم المكتب"_s,
            u"سيعمل هذا الجهاز على أرشيف خادم المكتب %1، وتنتهي جلستك الآن: سجّل الدخول بعدها "
            "بحسابك على أرشيف الخادم. يبقى أرشيف هذا الجهاز في ملفه كما هو."_s.arg(
                isolatedAddress(address.name())),
            u"اتصال"_s)
        || !self)
        co_return;
    setBusy(true, _save);
    const bool done = co_await attempt(
        this, u"تعذر الاتصال بخادم المكتب: "_s, [](ServerAddress a) -> QCoro::Task<> {
            // The switch comes first, because init() then works on the database the program has
            // just been pointed at. Both are in one task, so a failure in either is reported under
            // the same heading and `switched` is not emitted.
            co_await ServerAccess::switchTo(a);
            // An archive of an older version is brought forward now, with the clerk watching.
            co_await AppDatabase::instance().init();
        }(address));
    if (!self) co_return;
    setBusy(false, _save);
    if (done) {
        showSnack(this,
            u"صار هذا الجهاز يعمل على أرشيف خادم المكتب؛ سجّل الدخول بحسابك على أرشيف الخادم."_s);
        // The last step: nothing touches the form after the signal, whose receiver may replace the
        // page.
        emit switched();
    }
}

// Prepares the roles on the server with the database owner's account, which is asked for each
// time. The form supplies the host, port, database and certificate; the owner's name and password
// go into a separate copy of the address. The connection this PC works on is not switched.
QCoro::Task<> ServerForm::setUpRoles()
{
    if (_busy || !serverChosen()) co_return;
    QPointer<ServerForm> self(this);
    setBusy(true, _setUp);
    std::optional<ServerAddress> address = co_await typedAddress(false);
    if (!self) co_return;
    if (address && address->caFile.isEmpty() && address->acceptedCertificate.isEmpty()) {
        // Nothing goes to a server whose certificate is not known yet.
        co_await offerCertificate(*address, QString());
        // Emptied instead of returning here, so that the common path below still releases the busy
        // state before leaving.
        address.reset();
    }
    if (!self) co_return;
    setBusy(false, _setUp);
    if (!address) co_return;
    // The user on the form is suggested as the owner unless the name contains this marker:
    // "archive_mizfar_user_3" leaves the field empty, and the focus then starts there.
    const std::optional<std::pair<QString, QString>> owner = co_await askOwner(
        this, address->user.contains(u"_mizfar_user_"_s) ? QString() : address->user);
    if (!self || !owner) co_return;
    if (owner->first.isEmpty() || owner->second.isEmpty()) {
        setStatus(u"لم يُعدّ الأرشيف: اكتب حساب مالك قاعدة البيانات وكلمة مروره."_s, true);
        co_return;
    }
    ServerAddress asOwner = *address;
    asOwner.user = owner->first;
    asOwner.password = owner->second;
    setBusy(true, _setUp);
    setStatus(QString(), false);
    _step->setText(u"يجري الاتصال بالخادم بحساب المالك…"_s);
    _step->setVisible(true);
    // This work reports step names without counts, so the bar stays an endless one throughout.
    _progress->setRange(0, 0);
    _progress->setVisible(true);
    const auto step = [self](const QString &text) {
        // The step is reported from the worker, so the label is changed through a call posted to
        // the form's own thread. A text that arrives after the end is dropped by the `_busy` test.
        QMetaObject::invokeMethod(self, [self, text] {
            if (self && self->_busy) self->_step->setText(text);
        });
    };
    Settled<bool> done = co_await settle(Background::run([asOwner, step] {
        // Qt keeps database connections by name for the whole process, so each run takes a name of
        // its own. A connection may be used only in the thread that opened it, which is why
        // opening, set-up and closing all sit in this one function.
        const QString name = u"mizfar-set-up-"_s + QUuid::createUuid().toString(QUuid::Id128);
        try {
            // `db` is declared inside the try block so that this handle is gone before close()
            // runs, on success and on failure alike.
            QSqlDatabase db = ServerConnection::open(asOwner, name, u"mizfar-set-up"_s);
            ServerRoles::setUp(db, step);
        } catch (...) {
            ServerConnection::close(name);
            // Thrown on after the closing, so that settle() can turn it into the failure shown
            // below.
            throw;
        }
        ServerConnection::close(name);
        return true;
    }));
    if (!self) co_return;
    _step->setVisible(false);
    _progress->setVisible(false);
    setBusy(false, _setUp);
    if (!done.value) {
        setStatus(u"لم يُعدّ الأرشيف على الخادم، وبقي كما كان: "_s + done.failure, true);
        co_return;
    }
    QString said = u"أُعدّت أدوار الأرشيف على الخادم %1: لكل مستخدم في الأرشيف حساب دخول على "
                   "الخادم لا يتعدى دوره، ويكتب الخادم سجل العمليات. أعطِ كل حساب كلمة مرور في "
                   "صفحة المستخدمين، ثم يتصل كل جهاز بحساب موظفه. لم تُحفظ كلمة مرور المالك "
                   "على هذا الجهاز."_s.arg(isolatedAddress(
                       u"%1:%2/%3"_s.arg(asOwner.host).arg(asOwner.port).arg(asOwner.database)));
    // This very PC, on the owner's account, is refused at its next connection.
    if (_configured && _configured->host == asOwner.host && _configured->port == asOwner.port
        && _configured->database == asOwner.database && _configured->user == asOwner.user) {
        // Reached when the saved connection uses the very account, server and database just set
        // up. The message then names the login this PC should change to, taken from the current
        // user's number, or from 1 when no user is logged in.
        const QString login
            = ServerRoles::loginRole(asOwner.database, Session::userId().value_or(1));
        said += u"\nيتصل هذا الجهاز بحساب المالك، وسيرفضه الخادم عند اتصاله التالي: أعطِ حسابك "
                "كلمة مرور في صفحة المستخدمين، ثم اكتب هنا في «اسم المستخدم على الخادم» %1 "
                "وكلمة المرور تلك واضغط «حفظ»."_s.arg(login);
    }
    setStatus(said, false);
}

QCoro::Task<> ServerForm::startEmpty()
{
    if (_busy || !_emptyServer) co_return;
    // Goes to the address that was probed, not to what the fields hold now; editing the server's
    // fields drops this offer.
    co_await connectTo(*_emptyServer);
}

QCoro::Task<> ServerForm::moveHere()
{
    if (_busy || !_emptyServer) co_return;
    QPointer<ServerForm> self(this);
    // Copied before the question is asked, because the member can be reset while the dialog is
    // open.
    const ServerAddress address = *_emptyServer;
    if (!co_await confirmSwitch(this, u"نقل الأرشيف إلى خادم المكتب"_s,
            u"ينسخ البرنامج أرشيف هذا الجهاز كله (سجلاته وملفاته) إلى قاعدة البيانات الفارغة "
            "على الخادم %1، ويتحقق من أعداد السجلات وبصمات الملفات هناك، ثم يعمل هذا الجهاز "
            "على أرشيف الخادم وتنتهي جلستك. يبقى أرشيف هذا الجهاز كما هو."_s.arg(
                isolatedAddress(address.name())),
            u"نقل الأرشيف"_s)
        || !self)
        co_return;
    setBusy(true);
    _step->setVisible(true);
    _progress->setVisible(true);
    _progress->setRange(0, 0);
    BackupArchive::Control control;
    control.progress = [self](const BackupArchive::Progress &p) {
        QMetaObject::invokeMethod(self, [self, p] {
            // Tested on the UI thread, where the form lives: it may have been closed, or the move
            // may have ended, since the report was sent.
            if (!self || !self->_busy) return;
            self->_step->setText(p.step);
            if (p.total > 0) {
                self->_progress->setRange(0, 1000);
                // The bar counts in thousandths: 250 of 2000 gives 250 * 1000 / 2000 = 125. The
                // cap covers a `done` that runs past its total.
                self->_progress->setValue(int(qMin<qint64>(1000, p.done * 1000 / p.total)));
            } else {
                // A step without a total puts the bar back to endless, so the previous step's
                // position does not stay on show.
                self->_progress->setRange(0, 0);
            }
        });
    };
    const std::optional<QString> moved = co_await attempt(this, u"تعذر نقل الأرشيف إلى الخادم: "_s,
        [](ServerAddress a, BackupArchive::Control c) -> QCoro::Task<QString> {
            // The report is taken before init() runs, and its summary becomes the task's result.
            // If either call throws, `moved` stays empty, the failure is shown and `switched` is
            // not emitted.
            const ServerTransfer::Report report
                = co_await ServerAccess::moveTo(a, AppFiles::root(), c);
            co_await AppDatabase::instance().init();
            co_return report.summary();
        }(address, control));
    if (!self) co_return;
    _step->setVisible(false);
    _progress->setVisible(false);
    // Reached after success and failure alike, so after a failed move the form can be used again
    // and the offer is still there for another try.
    setBusy(false);
    if (moved) {
        showSnack(this,
            u"نُقل أرشيف هذا الجهاز إلى خادم المكتب. "_s + *moved
                + u"\nسجّل الدخول بحسابك على أرشيف الخادم."_s);
        emit switched();
    }
}
