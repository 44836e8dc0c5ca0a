// Send Configuration: the database and the log, with a short description of the installation,
// mailed to the support address.
#include "app/frmmain.h"
#include "app/startuphooks.h"
#include "store/settings.h"
#include "platform/db.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "smtp/mail.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QString kTitle = QString::fromLatin1(platform::kApplicationTitle);

// Runs one step and drops whatever it throws, so the steps after it still run. Within a step, the
// statements after the throwing one are skipped; work that must not depend on an earlier result
// therefore needs a call of its own.
template <class F> void Resume(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

QString ComputerName() {
    const QString name = qEnvironmentVariable("ComputerName");
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

} // namespace

void frmMain::sendConfigClicked() {
    const QString question = QStringLiteral(
        "This process will send local configuration information in plain text to Tolvenar.  If "
        "you are comfortable with the possible security risks of sending information in an "
        "unencrypted format, click Yes.  Otherwise, click No to cancel the process.");
    if (platform::MsgBoxYesNo(question, kTitle))
        SendConfiguration();
}

// Fills the mail from the stored settings, rests the timer and the main connection while the files
// are attached, restores both and sends last. Past the early returns, a step that throws leaves
// its part out of the mail but does not end the method.
void frmMain::SendConfiguration(const QString& email) {
    Q_UNUSED(email); // the recipient is always the support address of the settings
    Resume([&] { m_osmtp = std::make_unique<smtp::Mail>(); });
    if (!m_osmtp)
        return;
    smtp::Mail& mail = *m_osmtp;
    Resume([&] { charset_.InitCharset(); });

    QString host, from, ssl, support, auth, user, password;
    // These reads share one step, so the first that throws leaves the strings after it empty. User
    // and password are read only when SMTPAuth is exactly "true"; otherwise they stay empty and
    // the mail gets no credentials.
    Resume([&] {
        host = store::GetSetting(store::setting::SMTPHost);
        from = store::GetSetting(store::setting::MailFromOfMail);
        ssl = store::GetSetting(store::setting::SMTPSSL);
        support = store::GetSetting(store::setting::SupportEmail);
        auth = store::GetSetting(store::setting::SMTPAuth);
        if (auth == QLatin1String("true")) {
            user = store::GetSetting(store::setting::SMTPUsername);
            password = platform::Unprotect(store::GetSetting(store::setting::SMTPPassword));
        }
    });

    Resume([&] { mail.Reset(); });
    Resume([&] { mail.SetCharset(charset_.MailCharset()); });
    Resume([&] { mail.ApplyCharset(); });
    // A failed start of SSL ends the method here, before the timer and the connection are touched,
    // so there is nothing to restore.
    if (ssl == QLatin1String("1") && mail.StartSSL() != 0) {
        WTL(QStringLiteral("Intialize SSL/TLS Plus failed"));
        return;
    }
    Resume([&] { mail.SetServer(host); });
    Resume([&] { mail.SetFromAddress(from); });
    Resume([&] {
        // User name and password go as a pair: if the host or either of them is blank, both are
        // set to empty strings.
        const bool credentials = !host.trimmed().isEmpty() && !user.trimmed().isEmpty() &&
                                 !password.trimmed().isEmpty();
        mail.SetUserName(credentials ? user : QString());
        mail.SetPassword(credentials ? password : QString());
    });
    Resume([&] { mail.AddRecipient(QStringLiteral("Tolvenar - ") + kTitle, support, 0); });
    Resume([&] { mail.SetSubject(kTitle + QStringLiteral("Send Configuration")); });
    Resume([&] {
        const QString version = QStringLiteral("%1%2%3")
                                    .arg(VANTOREL_VERSION_MAJOR)
                                    .arg(VANTOREL_VERSION_MINOR)
                                    .arg(VANTOREL_VERSION_PATCH);
        mail.SetBodyText(kTitle + QLatin1Char(' ') + version + QLatin1Char('\r') +
                         QStringLiteral("Path: ") + platform::ProgramFolder() + QLatin1Char('\r') +
                         QStringLiteral("This email automatically generated via SendConfiguration "
                                        "function running on ") +
                         ComputerName() + QLatin1Char('\r'));
    });

    // The scheduler and the main connection rest while the files are attached.
    bool stopped = false;
    // With no open connection the flag stays false, and the restart below is skipped: it must not
    // open a connection or start a timer that this step did not stop.
    Resume([&] {
        if (MainConnection_ && MainConnection_->IsOpen()) {
            Timer2->stop();
            MainConnection_->Close();
            stopped = true;
        }
    });
    // The database goes as a copy made through SQLite (see platform/db.h), in a private folder
    // of its own that goes once the mail holds the copy. A file SQLite cannot read, which is
    // when support needs it most, goes as it lies on disk.
    Resume([&] {
        QTemporaryDir folder;
        // This leaves the step, not the method: the log is still attached and the mail still sent.
        if (!folder.isValid())
            return;
        const QString copy = folder.filePath(QStringLiteral("db.mdb"));
        const QString database = platform::db::DefaultConnectionString(platform::ProgramFolder());
        try {
            platform::db::CopyDatabase(database, copy);
        } catch (const platform::db::Error&) {
            platform::db::CopyDatabaseFile(database, copy);
        }
        mail.AddAttachment(copy);
    });
    Resume([&] {
        mail.AddAttachment(platform::ProgramFolder() + QLatin1Char('/') + kTitle +
                           QStringLiteral(".log"));
    });
    if (stopped) {
        // The reopening is guarded by itself, so the timer starts again even when it throws.
        Resume([&] { MainConnection_->Open(txtconnstr); });
        Timer2->start();
    }
    // Sending comes after the restart, so the connection is not held closed for as long as the
    // send takes.
    Resume([&] { mail.SendSync(); });
}
