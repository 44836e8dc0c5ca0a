// The run's notifications: the e-mail from a template (Notify) with its result (OnSent), the
// desktop popup (desktopnotify), and the sender pool's shutdown when the worker closes.
#include "frmevent.h"

#include "store/eventlog.h"
#include "store/helpers.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "store/templatelist.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/textfile.h"
#include "platform/userstore.h"
#include "smtp/mail.h"
#include "smtp/senderpool.h"
#include "worker/notifymail.h"
#include "worker/popup/desktopnotify.h"
#include "worker/runtable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>

#include <optional>
#include <stdexcept>

namespace worker {
namespace {

// A failing step of Notify: the error number and description of its log line.
struct NotifyError : std::runtime_error {
    NotifyError(int number, const char* description)
        : std::runtime_error(description), number(number) {}
    int number;
};

// Thrown as copies and caught by Notify's step, which prints the number straight after the fixed
// text: a Null gives "resuming.94 Invalid use of Null".
const NotifyError kInvalidUseOfNull{94, "Invalid use of Null"};
const NotifyError kFileNotFound{53, "File not found"};
const NotifyError kFileAccess{75, "Path/File access error"};

// The parameter of a send is kept to this many characters.
constexpr int kMaxParam = 1024;

std::optional<QString> ColumnText(const Param& p) {
    // Null stays apart from empty text, so the placeholder values can tell a column without a
    // value from one that holds "".
    if (p.IsNull())
        return std::nullopt;
    return p.Text();
}

// A template is named by its file name alone: a name that reaches outside the template folder
// is not read.
QString TemplatePath(const QString& name) {
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        throw kFileNotFound;
    return dialogs::TemplateFolder() + QLatin1Char('/') + name;
}

QString ReadTemplate(const QString& name) {
    QFile file(TemplatePath(name));
    // The file is looked for only after the open has failed: one that exists but cannot be opened
    // gives error 75, a missing one error 53.
    if (!file.open(QIODevice::ReadOnly))
        throw file.exists() ? kFileAccess : kFileNotFound;
    return platform::DecodeText(file.readAll());
}

// Writes the body to a file made afresh (never through a link or a file someone else left
// there), readable only by the user.
void WriteNewFile(const QString& path, const QString& text) {
    // The result of the removal is not needed: if an old file is still there, NewOnly makes the
    // open fail and error 75 is thrown instead of writing into it.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw kFileAccess;
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure. The partial file stays on disk until Notify's last step
    // removes it.
    if (file.write(bytes) != bytes.size())
        throw kFileAccess;
}

// The address as the notifications name it: with its scheme, so that a mail's links and the
// popup's address open the page also when it was stored without one. No address stays none.
QString NamedAddress(const QString& address) {
    return address.isEmpty() ? address : store::AddressWithScheme(address);
}

QString ComputerName() {
    const QString name = qEnvironmentVariable("COMPUTERNAME");
    return name.isEmpty() ? QHostInfo::localHostName() : name;
}

} // namespace

// Builds one mail from the template row, the settings and the page text, then queues it. Most
// failures cost only their own step, so a mail may go out with an empty subject or body. Two cases
// end the method before anything is queued: an empty template name and a non-zero result of
// StartSSL. The result of the sending arrives later in m_oFastSender_OnSent.
void frmevent::Notify(const QString& ID, const QString& /*msgtxt*/, const QVariant& targeturl,
                      const QVariant& pos, bool fstatus) {
    // Every step runs; one that fails is logged and the next goes on.
    auto step = [this](auto&& f) {
        // NotifyError must be caught before std::exception, its base: in the other order its
        // number would be lost and the line would carry the fixed 5.
        try {
            f();
        } catch (const NotifyError& e) {
            WTL(QStringLiteral("Unhandled error in notify function, resuming.") +
                QString::number(e.number) + QLatin1Char(' ') + QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            WTL(QStringLiteral("Unhandled error in notify function, resuming.5 ") +
                QString::fromUtf8(e.what()));
        } catch (...) {
            WTL(QStringLiteral("Unhandled error in notify function, resuming.5 Invalid procedure "
                               "call or argument"));
        }
    };
    const std::optional<QString> recipients = ColumnText(params_.VLemail);
    const std::optional<QString> keyword = ColumnText(params_.VLfind);
    const QString posText = pos.toString();
    const QString targetText = targeturl.toString();

    step([&] {
        WTL(QStringLiteral(" Email: ") + recipients.value_or(QString()) + QLatin1Char(',') +
            pageAddress_ + QLatin1Char(',') + keyword.value_or(QString()) + QLatin1Char(',') +
            posText + QLatin1Char(',') + targetText);
    });

    Param templateName, subjectTemplate;
    step([&] {
        auto db = store::Connect(txtconnstr);
        ReadMailTemplate(*db, lblid, templateName, subjectTemplate);
        db->Close();
    });

    QString host, mailFrom, mailFromName, ssl, auth;
    step([&] {
        host = store::GetSetting(store::setting::SMTPHost);
        mailFrom = store::GetSetting(store::setting::MailFromOfMail);
        mailFromName = store::GetSetting(store::setting::MailFromNameOfMail);
        ssl = store::GetSetting(store::setting::SMTPSSL);
        auth = store::GetSetting(store::setting::SMTPAuth);
    });

    // The throw does not leave step, so a Null name only adds a log line here and control goes on
    // to the test for an empty name.
    if (templateName.IsNull())
        step([] { throw kInvalidUseOfNull; });
    const QString templateFile = templateName.Text();
    if (templateFile.isEmpty()) {
        WTL(QStringLiteral("Invalid Email Template in ") + dialogs::TemplateFolder() +
            QStringLiteral("/, exiting"));
        return;
    }

    QString body;
    // If the read fails, body stays empty and the mail is still built and sent.
    step([&] { body = ReadTemplate(templateFile); });

    MailValues values;
    values.now = store::DateTimeText(platform::Now());
    values.email = recipients;
    values.keyword = keyword;
    values.url = NamedAddress(pageAddress_);
    values.id = ID;
    values.pos = posText;
    values.targeturl = NamedAddress(targetText);
    // Handed over as a function, so the page's addresses are translated only if the text is asked
    // for. It reads txthtml at the moment of that call.
    values.translatedText = [this] { return translateURLs(pageAddress_); };
    values.originalText = txthtml;
    values.computerName = ComputerName();
    values.host = host;
    values.mailFrom = mailFrom;
    values.mailFromName = mailFromName;
    values.found = fstatus;
    // The exception is caught inside step, so a Null reported during expansion is logged as error
    // 94 and the expansion carries on.
    auto nullValue = [&] { step([] { throw kInvalidUseOfNull; }); };
    body = ExpandPlaceholders(body, BodyPlaceholders(values), nullValue);

    QString subject;
    step([&] {
        if (subjectTemplate.IsNull())
            throw kInvalidUseOfNull;
        subject =
            ExpandPlaceholders(subjectTemplate.Text(), SubjectPlaceholders(values), nullValue);
    });

    QString user, password;
    // Only the exact text "true" loads the login; with any other value both strings stay empty and
    // the mail is set up without credentials.
    if (auth == QLatin1String("true")) {
        step([&] {
            user = store::GetSetting(store::setting::SMTPUsername);
            password = platform::Unprotect(store::GetSetting(store::setting::SMTPPassword));
        });
    }

    // Adds a check to step: when m_osmtp is empty, every use of mailStep logs a line and skips its
    // work instead of following a null pointer. m_oFastSender_OnSent is what empties it.
    auto mailStep = [&](auto&& f) {
        step([&] {
            if (!m_osmtp)
                throw std::runtime_error("Object variable or With block variable not set");
            f(*m_osmtp);
        });
    };
    mailStep([](smtp::Mail& m) { m.Reset(); });
    mailStep([&](smtp::Mail& m) { m.SetCharset(charset.MailCharset()); });
    mailStep([](smtp::Mail& m) { m.ApplyCharset(); });
    // This setting is compared with "1", unlike SMTPAuth with its "true".
    if (ssl == QLatin1String("1")) {
        bool failed = false;
        mailStep([&](smtp::Mail& m) { failed = m.StartSSL() != 0; });
        if (failed) {
            WTL(QStringLiteral("Intialize SSL/TLS Plus failed"));
            return;
        }
    }
    mailStep([&](smtp::Mail& m) {
        m.SetServer(host);
        m.SetFromAddress(mailFrom);
        // User, password and host count together: if one is blank or only spaces, both login
        // fields are cleared, so half a login is never set. The trimming is for the test alone;
        // the values are passed on as stored.
        const bool credentials =
            !user.trimmed().isEmpty() && !password.trimmed().isEmpty() && !host.trimmed().isEmpty();
        m.SetUserName(credentials ? user : QString());
        m.SetPassword(credentials ? password : QString());
    });
    mailStep([&](smtp::Mail& m) {
        for (const RecipientEntry& r : ParseRecipients(recipients.value_or(QString())))
            m.AddRecipient(r.name, r.address, 0);
    });
    mailStep([&](smtp::Mail& m) { m.SetSubject(subject); });

    // The body passes through a file of this worker in the template folder.
    const QString tempFile =
        dialogs::TemplateFolder() + QLatin1Char('/') + Thread.trimmed() + QStringLiteral(".tmp");
    step([&] { WriteNewFile(tempFile, body); });
    mailStep([&](smtp::Mail& m) { m.SetBodyFromFile(tempFile); });
    // When the file could not be written or loaded, the mail has no body yet and takes the text
    // directly, so a problem with the folder does not empty the mail.
    mailStep([&](smtp::Mail& m) {
        if (m.BodyText().isEmpty())
            m.SetBodyText(body);
    });
    mailStep([&](smtp::Mail& m) {
        // The format follows from the template's file name, not from what the expanded body
        // contains.
        m.SetBodyFormat(IsHtmlTemplate(templateFile) ? smtp::kHtml : smtp::kPlainText);
    });

    step([&] {
        // The pool is made with the first mail and reused by later ones. The signal is connected
        // before the first Send, so no report can come before there is a receiver. A thread count
        // that is not a number becomes 0.
        if (!m_oFastSender) {
            m_oFastSender = std::make_unique<smtp::SenderPool>();
            connect(m_oFastSender.get(), &smtp::SenderPool::OnSent, this,
                    &frmevent::m_oFastSender_OnSent);
            m_oFastSender->SetThreadLimit(cmbmaxthreads.trimmed().toInt());
        }
    });
    mailStep([&](smtp::Mail& m) {
        if (!m_oFastSender)
            throw std::runtime_error("Object variable or With block variable not set");
        // The recipient text is cut for the parameter only: of 1500 characters the first 1024 are
        // passed, while the mail itself got its recipients from the full list. mailPending_ is set
        // only when the pool accepts the mail.
        if (m_oFastSender->Send(m, MailKey(ID), recipients.value_or(QString()).left(kMaxParam)))
            mailPending_ = true;
    });
    // A file that is already gone is no error; one that cannot be removed is logged as error 75.
    step([&] {
        if (QFile::exists(tempFile) && !QFile::remove(tempFile))
            throw kFileAccess;
    });
}

QString frmevent::translateURLs(const QString& URL) {
    return TranslateUrls(txthtml, URL);
}

// Receives the pool's report on a mail; an lRet of 0 means success. Each step swallows its own
// exceptions, so a failing log or panel cannot keep mailDone_ from being set and unloadtimer from
// starting.
void frmevent::m_oFastSender_OnSent(qint32 lRet, const QString& ErrDesc, qint32 nKey,
                                    const QString& tParam, const QString& /*Sender*/,
                                    const QString& /*Recipients*/) {
    auto step = [](auto&& f) {
        try {
            f();
        } catch (...) {
        }
    };
    step([&] {
        if (lRet != 0) {
            WTL(QStringLiteral(" Email error occurred: ") + ErrDesc + QLatin1Char('\r') +
                QStringLiteral("Address:") + tParam);
            panel = QStringLiteral("Email Error ID:") + QString::number(nKey) +
                    QStringLiteral(". See View / View Log for details.");
        } else {
            panel = QStringLiteral("ID:") + QString::number(nKey) +
                    QStringLiteral(" email success to ") + tParam + QLatin1Char('.');
        }
    });
    step([&] { UpdatePanel1(); });
    // The mail object is released after its report, so a later Notify needs a new one in m_osmtp
    // before it can send.
    step([&] { m_osmtp.reset(); });
    mailDone_ = true;
    unloadtimer.start();
}

// Lets queued mails finish before the worker closes: no pool means nothing to wait for, otherwise
// shutdown begins, the counts are awaited and shutdown ends. An exception is swallowed so that it
// cannot stop the close.
void frmevent::QueryUnload() {
    if (!m_oFastSender)
        return;
    try {
        m_oFastSender->BeginShutdown();
        // Bounded: every step of a mail has its own time-out, so the counts meet well before.
        const QDeadlineTimer deadline(kPoolDrainMs);
        // WaitForMoreEvents blocks until something happens. Without a tick every 50 ms, a quiet
        // event loop would not get back to the deadline test.
        QTimer wake;
        wake.start(50);
        // With 3 mails queued and 2 reported the loop goes on; it ends at 3 and 3, or when the
        // deadline expires. Events are processed meanwhile, so other slots of this window can run
        // during the wait.
        while (m_oFastSender->MailsQueued() != m_oFastSender->MailsReported() &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_oFastSender->EndShutdown();
    } catch (...) {
        // The close goes on.
    }
}

// Null while there is no popup object, so the caller has to check.
QTimer* frmevent::balloontimer() const {
    return notifier ? notifier->balloontimer() : nullptr;
}

// Does nothing without a notifier. Both addresses get their scheme here, and fstatus is passed on
// as the caller's own variable.
void frmevent::desktopnotify(const QString& ID, const QString& turl, bool& fstatus,
                             const QString& URL, const QString& keyword) {
    if (notifier)
        notifier->desktopnotify(ID, NamedAddress(turl), fstatus, NamedAddress(URL), keyword);
}

} // namespace worker
