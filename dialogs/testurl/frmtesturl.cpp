#include "frmtesturl.h"

#include "http/dataconnection.h"
#include "http/mdldataconnection.h"
#include "platform/clock.h"
#include "platform/gui/icons.h"
#include "platform/gui/plaintext.h"
#include "store/helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>

using platform::TwipsToPixels;

namespace {
QRect Twips(int left, int top, int width, int height) {
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}
} // namespace

frmTestURL::frmTestURL(QThread* owner, QWidget* parent)
    : QWidget(parent, Qt::Window), platform::Window(owner ? owner : QThread::currentThread()) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    setObjectName(QStringLiteral("frmTestURL"));
    setAttribute(Qt::WA_DeleteOnClose); // the close box unloads; Close only hides
    setWindowTitle(QStringLiteral("Address (URL) Test"));
    setCaption(windowTitle());
    setFixedSize(TwipsToPixels(7590), TwipsToPixels(3360));

    // Made in the order of the tab stops.
    txtresponse = new QPlainTextEdit(this);
    txtresponse->setGeometry(Twips(120, 720, 7335, 2055));
    cmdtest = new QPushButton(QStringLiteral("&Test"), this);
    cmdtest->setGeometry(Twips(5040, 2880, 975, 375));
    cmdclose = new QPushButton(QStringLiteral("&Close"), this);
    cmdclose->setGeometry(Twips(6120, 2880, 1335, 375));
    Label1 = new QLabel(QStringLiteral("Address:"), this);
    Label1->move(TwipsToPixels(120), TwipsToPixels(240));
    Label1->adjustSize();
    lblurl = new QLabel(this);
    lblurl->setGeometry(Twips(840, 240, 6615, 255));
    // The caption "Address:" can be wider than its place at the desktop's font: the address
    // then starts after it.
    const int right = lblurl->geometry().right();
    const int after = Label1->geometry().right() + 5;
    if (after > lblurl->x())
        lblurl->setGeometry(after, lblurl->y(), right - after + 1, lblurl->height());
    const int height = std::max(lblurl->height(), Label1->height());
    lblurl->resize(lblurl->width(), height);
    Label1->resize(Label1->width(), height);
    lbltimeout = new QLabel(this);
    lbltimeout->setGeometry(Twips(120, 2880, 4815, 255));
    platform::ShowLabelsAsPlainText(this);

    connect(cmdtest, &QPushButton::clicked, this, &frmTestURL::testURL);
    connect(cmdclose, &QPushButton::clicked, this, &QWidget::hide);
    txtresponse->setFocus();
    Load();
}

frmTestURL::~frmTestURL() {
    // The client goes on its own thread.
    if (client_)
        client_->deleteLater();
}

void frmTestURL::Load() {
    // The client lives on the window's thread, which starts the socket library for itself and
    // whose event loop delivers the client's socket notifications. Its events are not handled:
    // the test only makes the request.
    auto make = [this] {
        mdlDataConnection::StartWinsock();
        client_ = new DataConnection();
    };
    QThread* owner = platform::WindowThread(hwnd());
    if (!owner || owner == QThread::currentThread()) {
        make();
    } else {
        QObject context;
        context.moveToThread(owner);
        QMetaObject::invokeMethod(&context, make, Qt::BlockingQueuedConnection);
    }
}

QString frmTestURL::NormalisedAddress(const QString& address) {
    QString url = address;
    if (!url.startsWith(QLatin1String("http")))
        url = QStringLiteral("http://") + url;
    if (store::CountOccurrences(url, QStringLiteral("/"), false) < 3)
        url += QLatin1Char('/');
    return url;
}

void frmTestURL::testURL() {
    if (lblurl->text().isEmpty())
        return;
    lblurl->setText(NormalisedAddress(lblurl->text()));
    const QString address = lblurl->text();

    // On the client's thread, without waiting for it: the name lookup and the connect block
    // that thread only. Set up as every user of the client does, without a user name or
    // password, passing over a step that fails.
    QMetaObject::invokeMethod(client_, [c = client_, address] {
        auto step = [](auto&& f) {
            try {
                f();
            } catch (...) {
            }
        };
        step([&] { c->setDownloadType(DataConnection::OutputMemory); });
        step([&] { c->setFilename(QString()); });
        step([&] { c->setUseTempFile(false); });
        step([&] { c->setProxyType(DataConnection::ProxyNone); });
        step([&] { c->setProxyHostname(QString()); });
        step([&] { c->setProxyPort(0); });
        step([&] { c->setProxyUsername(QString()); });
        step([&] { c->setProxyPassword(QString()); });
        step([&] { c->setProxyUseRemoteDNS(false); });
        step([&] { c->setAutoRedirect(true); });
        step([&] { c->setAllowCache(false); });
        step([&] { c->setUseResume(false); });
        step([&] { c->Disconnect(); });
        step([&] { c->setHttpUser(QString()); });
        step([&] { c->setHttpPass(QString()); });
        step([&] { c->setUseHttpAuthorization(false); });
        step([&] { c->setResumeFrom(0); });
        step([&] { c->setUseResume(false); });
        step([&] { c->setPacketSize(10000); });
        step([&] { c->FetchURLString(address); });
        step([&] { c->setMaxDownload(-1); });
    });

    // Lets the request go out until the clock's second has moved on.
    const int second = platform::Now().time().second();
    QElapsedTimer bound;
    bound.start();
    QTimer tick;
    tick.start(20);
    const QPointer<frmTestURL> self(this); // the close box may unload the window meanwhile
    while (platform::Now().time().second() == second && bound.elapsed() < kMaxWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (self)
        repaint();
}

frmTestURL* AddressTestOf(QWidget* editor, QThread* owner) {
    if (auto* existing = editor->findChild<frmTestURL*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new frmTestURL(owner, editor);
}

void ShowAddressTest(QWidget* editor, const QString& address, QThread* owner) {
    frmTestURL* test = AddressTestOf(editor, owner);
    test->lbltimeout->clear();
    test->lblurl->setText(address);
    test->show();
    test->raise();
    test->activateWindow();
}
