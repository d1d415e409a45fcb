/*
 * The login dialog fills its fields from conn.conf through TLoginSettings::Load. On accept it
 * checks the fields, then connects on a TConnectThread while a modal TLoginWaitForm blocks input.
 * On a first contact with an untrusted certificate it asks the user, pins the certificate and
 * connects again. On success it keeps the client and saves the settings. fTrust carries what the
 * window has no field for: Settings() starts from it, so an accepted pin reaches every later
 * connect and save. The dialog closes only through QDialog::accept at the end of a successful
 * login, and callers then take the connection with TakeClient.
 */
#include "clientlauncher/uLoginForm.hpp"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "clientlauncher/ConnThread.hpp"
#include "clientlauncher/SecretStore.hpp"
#include "remote/RpcClient.hpp"
#include "trust/ServerCertificateQuestion.hpp"

namespace kv {

namespace {
// Converts a std::string to a QString; the form's strings are held in std::string in
// TLoginSettings.
QString Q(const std::string& AText) { return QString::fromStdString(AText); }
std::string S(const QLineEdit* AEdit) { return AEdit->text().toStdString(); }
} // namespace

TLoginWaitForm::TLoginWaitForm(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(QStringLiteral("Aguarde"));
    // Without a close button, and with reject() doing nothing, the user cannot dismiss the wait
    // window while the thread runs.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Aguarde..."), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto* busy = new QProgressBar(this);
    // A range of 0 to 0 makes the bar show an endless busy animation instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    layout->addWidget(busy);
    setMinimumWidth(260);
}

void TLoginWaitForm::RunWhile(QThread& AThread) {
    // finished is emitted from the worker thread; the queued connection runs done() on the GUI
    // thread inside exec()'s event loop. If the thread ends before exec() starts, the queued call
    // still waits there, so exec() cannot hang.
    connect(&AThread, &QThread::finished, this, [this] { done(Accepted); }, Qt::QueuedConnection);
    AThread.start();
    exec();
    // exec() returns on the finished signal; wait() makes sure run() has fully returned before the
    // caller reads the thread's results or destroys it.
    AThread.wait();
}

// Left empty so Escape and close requests cannot end the modal loop early.
void TLoginWaitForm::reject() {}

TLoginForm::TLoginForm(std::filesystem::path AConnConf, const std::string& ADefaultUser, QWidget* AParent)
    : QDialog(AParent), fConnConf(std::move(AConnConf)) {
    setWindowTitle(QStringLiteral("Login - Velmora"));
    auto* layout = new QVBoxLayout(this);
    fError = new QLabel(this);
    fError->setWordWrap(true);
    fError->setStyleSheet(QStringLiteral("color: #c00000"));
    fError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fError->hide();
    layout->addWidget(fError);

    auto* login = new QFormLayout;
    fUser = new QLineEdit(this);
    fPassword = new QLineEdit(this);
    fPassword->setEchoMode(QLineEdit::Password);
    login->addRow(QStringLiteral("&Usuário:"), fUser);
    login->addRow(QStringLiteral("S&enha:"), fPassword);
    fSavePassword = new QCheckBox(QStringLiteral("&Salvar senha"), this);
    login->addRow(QString(), fSavePassword);
    layout->addLayout(login);

    fServerButton = new QPushButton(QStringLiteral("Se&rvidor >>"), this);
    fServerButton->setCheckable(true);
    fServerButton->setAutoDefault(false);
    layout->addWidget(fServerButton, 0, Qt::AlignLeft);
    fServerBox = new QGroupBox(QStringLiteral("Servidor"), this);
    auto* server = new QFormLayout(fServerBox);
    fHost = new QLineEdit(fServerBox);
    fPort = new QLineEdit(fServerBox);
    fCustomerID = new QLineEdit(fServerBox);
    fCustomerPwd = new QLineEdit(fServerBox);
    fCustomerPwd->setEchoMode(QLineEdit::Password);
    server->addRow(QStringLiteral("E&ndereço:"), fHost);
    server->addRow(QStringLiteral("&Porta:"), fPort);
    server->addRow(QStringLiteral("&Cliente (e-mail):"), fCustomerID);
    server->addRow(QStringLiteral("Senha do c&liente:"), fCustomerPwd);
    layout->addWidget(fServerBox);
    connect(fServerButton, &QPushButton::toggled, this, [this](bool AOn) {
        fServerBox->setVisible(AOn);
        adjustSize();
    });

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("Entrar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TLoginForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TLoginForm::reject);
    layout->addWidget(buttons);
    // With a fixed size constraint the window always takes its size hint, so showing or hiding the
    // server box resizes it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Room for an e-mail address as the tenant; the window keeps its size as parts show and hide.
    for (QLineEdit* e : {fUser, fPassword, fHost, fPort, fCustomerID, fCustomerPwd})
        e->setMinimumWidth(fontMetrics().averageCharWidth() * 26);
    fError->setMaximumWidth(fontMetrics().averageCharWidth() * 56);

    // Measured before Load, so a missing conn.conf counts as a first start and opens the server
    // fields.
    bool firstStart = !std::filesystem::exists(fConnConf);
    fTrust = TLoginSettings::Load(fConnConf, ADefaultUser, DesktopSecretStore());
    Fill(fTrust);
    fServerButton->setChecked(firstStart);
    fServerBox->setVisible(firstStart);
    (fUser->text().isEmpty() ? fUser : fPassword)->setFocus();
}

TLoginForm::~TLoginForm() = default;

void TLoginForm::Fill(const TLoginSettings& ASettings) {
    fUser->setText(Q(ASettings.UserName));
    fPassword->setText(Q(ASettings.Password));
    fHost->setText(Q(ASettings.HostName));
    fPort->setText(Q(ASettings.Port));
    fCustomerID->setText(Q(ASettings.CustomerID));
    fCustomerPwd->setText(Q(ASettings.CustomerPwd));
    fSavePassword->setChecked(ASettings.SavePassword);
}

std::unique_ptr<TConnectThread> TLoginForm::Connect(const TLoginSettings& ALogin) {
    auto thread = std::make_unique<TConnectThread>(ALogin);
    TLoginWaitForm wait(this);
    wait.RunWhile(*thread);
    return thread;
}

TLoginSettings TLoginForm::Settings() const {
    // Starts from fTrust so the pinned server and fingerprint, which have no field in the window,
    // are kept.
    TLoginSettings s = fTrust;
    s.UserName = S(fUser);
    s.Password = S(fPassword);
    s.HostName = S(fHost);
    s.Port = S(fPort);
    s.CustomerID = S(fCustomerID);
    s.CustomerPwd = S(fCustomerPwd);
    s.SavePassword = fSavePassword->isChecked();
    return s;
}

// Moves the client out; a second call returns an empty pointer.
std::unique_ptr<TRpcClient> TLoginForm::TakeClient() { return std::move(fClient); }

QString TLoginForm::ErrorText() const { return fError->text(); }

// isVisibleTo(this) reports the box's own state even while the dialog itself is not shown.
bool TLoginForm::ServerFieldsShown() const { return fServerBox->isVisibleTo(this); }

void TLoginForm::ShowFailure(const std::string& AText, bool AShowServer) {
    fError->setText(Q(AText));
    fError->show();
    // Checking the button emits toggled, whose handler shows the server box and resizes the
    // window.
    if (AShowServer) fServerButton->setChecked(true);
}

void TLoginForm::accept() {
    TLoginSettings login = Settings();
    if (std::string problem = login.Problem(); !problem.empty()) {
        // The server fields open only when the problem may lie in them: an empty host or a port
        // number of 0.
        ShowFailure(problem, login.HostName.empty() || login.PortNumber() == 0);
        return;
    }
    std::unique_ptr<TConnectThread> thread = Connect(login);
    // The first contact with a server: its certificate is trusted only when the user accepts
    // the fingerprint, and only then is the login sent.
    if (thread->Outcome() == TConnectOutcome::coUntrusted && thread->FirstContact()) {
        // If the user declines, the dialog stays open with no message and nothing is sent.
        if (!AskToTrustServer(this, login.Server(), thread->Certificate())) return;
        login.Pin(thread->Certificate());
        // Copied into fTrust so later attempts built by Settings() carry the same pin.
        fTrust.PinnedServer = login.PinnedServer;
        fTrust.PinnedSha256 = login.PinnedSha256;
        // The second outcome goes through the checks below; there is no second trust question.
        thread = Connect(login);
    }
    if (thread->Outcome() != TConnectOutcome::coConnected) {
        // The server fields open only for an unreachable server; other failures leave them as they
        // are.
        ShowFailure(ConnectFailureText(thread->Outcome(), login, thread->Message()),
                    thread->Outcome() == TConnectOutcome::coUnreachable);
        // A failed attempt empties the login and password and unchecks saving, so the next attempt
        // starts from typed values.
        fUser->clear();
        fPassword->clear();
        fSavePassword->setChecked(false);
        fUser->setFocus();
        return;
    }
    // The client is taken before saving, so a failed save does not lose the connection.
    fClient = thread->TakeClient();
    try {
        login.Save(fConnConf, DesktopSecretStore());
    } catch (const std::exception& e) {
        // The login stands; the next start asks for the fields again.
        fError->setText(Q(e.what()));
    }
    // Reached even when the save threw; only the label's text changed.
    QDialog::accept();
}

} // namespace kv
