#include "frmmain.h"

#include "app/flexgrid.h"
#include "app/scheduler.h"
#include "app/startuphooks.h"
#include "platform/gui/plaintext.h"
#include "store/commandline.h"
#include "store/eventlog.h"
#include "store/helpers.h"
#include "store/launcher.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "http/mdldataconnection.h"
#include "platform/apartment.h"
#include "platform/browser/enginestart.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/instancelock.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "smtp/mail.h"
#include "worker/runtable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

using platform::TwipsToPixels;

namespace {

const QString kTitle = QString::fromLatin1(platform::kApplicationTitle);

// How long Exit waits for a write under way on another thread before it ends all the same.
constexpr auto kFinalCheckpointWait = std::chrono::seconds(2);

// How often a scheduler pass lets events run between rows that start nothing.
constexpr qint64 kPassEventsEveryMs = 5;

// Grid columns 0 to 8, in twips.
constexpr int kColumnWidths[] = {250, 600, 2500, 2000, 500, 800, 2500, 1100, 2000};
constexpr int kUnitColumn = 5;

// The widths were made for a small system font; at the desktop's font "Minutes" and "Seconds"
// outgrow the unit column, which then widens so that its words show whole.
int UnitColumnWidth(const QTableWidget& grid) {
    QStyleOptionViewItem cell;
    cell.initFrom(&grid);
    cell.font = grid.font();
    cell.fontMetrics = grid.fontMetrics();
    cell.features = QStyleOptionViewItem::HasDisplay;
    const int gridLine = grid.showGrid() ? 1 : 0;
    int width = TwipsToPixels(kColumnWidths[kUnitColumn]);
    for (const char* unit : {"Seconds", "Minutes", "Hours", "Days"}) {
        cell.text = QLatin1String(unit);
        const QSize need =
            grid.style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), &grid);
        width = std::max(width, need.width() + gridLine);
    }
    return width;
}

QString StartupMessage(const QString& description) {
    return QStringLiteral("Errors where encountered during startup: ") + description +
           QStringLiteral("\r\n\r\n Re-install application!");
}

// Runs one step of a sequence whose failing steps are passed over.
template <class F> void Try(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    setWindowTitle(kTitle);
    setCaption(kTitle);
    // A fixed single border without minimize and maximize buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    buildMenus();
    buildGrid();
    buildStatusBar();
    platform::ShowLabelsAsPlainText(this);
    // A fixed size without minimize and maximize buttons; should a window manager resize the
    // window all the same, the grid and the status bar follow it.
    setFixedSize(sizeHint());

    Timer2 = new QTimer(this);
    Timer2->setInterval(10000);
    connect(Timer2, &QTimer::timeout, this, &frmMain::Timer2Timer);
    EventRefreshTimer = new QTimer(this);
    EventRefreshTimer->setInterval(400);
    connect(EventRefreshTimer, &QTimer::timeout, this, &frmMain::EventRefreshTimerTimer);
    EventRefreshTimer->start();
    DelayTimer = new QTimer(this);
    DelayTimer->setInterval(1000);
    connect(DelayTimer, &QTimer::timeout, this, &frmMain::DelayTimerTimer);
    DelayTimer->start();
}

frmMain::~frmMain() {
    // The grid outlives this part of the window and loses its focus while it goes: its signals
    // must not reach a window that is no longer a frmMain.
    if (MSHFlexGrid1)
        disconnect(MSHFlexGrid1, nullptr, this, nullptr);
}

void frmMain::buildMenus() {
    auto add = [this](QMenu* menu, const QString& caption, auto slot) {
        QAction* a = menu->addAction(caption);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto none = [] {};

    mnufile = menuBar()->addMenu(QStringLiteral("&File"));
    mnusearch = add(mnufile, QStringLiteral("&New..."), &frmMain::mnusearchClick);
    mnunewwizard = add(mnufile, QStringLiteral("&Wizard..."), &frmMain::mnunewwizardClick);
    mnufile->addSeparator();
    mnuexit = add(mnufile, QStringLiteral("&Exit"), &frmMain::endit);

    mnuedit = menuBar()->addMenu(QStringLiteral("&Edit"));
    mnueditentry = add(mnuedit, QStringLiteral("&Entry"), &frmMain::EditEntry);
    mnuduplicate = add(mnuedit, QStringLiteral("D&uplicate"), &frmMain::DuplicateIt);
    mnudelete = add(mnuedit, QStringLiteral("&Delete"), &frmMain::deleteit);
    for (QAction* a : {mnueditentry, mnuduplicate, mnudelete})
        a->setEnabled(false);

    mnuaction = menuBar()->addMenu(QStringLiteral("&Tools"));
    mnusettings = add(mnuaction, QStringLiteral("&Options..."), &frmMain::mnusettingsClick);
    mnustart = add(mnuaction, QStringLiteral("&AutoStart"), &frmMain::autoStartClicked);
    mnulog = add(mnuaction, QStringLiteral("&Log Events"), none);
    for (QAction* a : {mnustart, mnulog}) {
        a->setCheckable(true);
        a->setVisible(false);
    }
    mnulog->setChecked(true);

    mnuview = menuBar()->addMenu(QStringLiteral("&View"));
    mnurefresh = add(mnuview, QStringLiteral("Refresh"), &frmMain::mnurefreshClick);
    mnurefresh->setShortcut(Qt::Key_F5);
    mnuview->addSeparator();
    mnuinactive = add(mnuview, QStringLiteral("&Inactive Searches"), &frmMain::mnuinactiveClick);
    mnuinactive->setCheckable(true);
    mnuinactive->setChecked(true);
    mnuactions = add(mnuview, QStringLiteral("&Log Window"), none);
    mnuactions->setVisible(false);
    mnudetail = add(mnuview, QStringLiteral("&Status Detail"), &frmMain::mnudetailClick);
    mnudetail->setVisible(false);
    mnudetail->setEnabled(false);
    mnuview->addSeparator();
    mnuclear = add(mnuview, QStringLiteral("Clear Log"), &frmMain::clearLogClicked);
    mnuclear->setVisible(false);
    mnuviewlog = add(mnuview, QStringLiteral("View Log..."), &frmMain::viewLogClicked);

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelpContents = add(mnuHelp, QStringLiteral("&Contents..."), [this] { mnuHelpClick(1); });
    mnuHelpIndex = add(mnuHelp, QStringLiteral("&Index..."), [this] { mnuHelpClick(2); });
    mnuHelpSearch = add(mnuHelp, QStringLiteral("&Search..."), [this] { mnuHelpClick(3); });
    mnuHelp->addSeparator();
    mnuHelpTS = add(mnuHelp, QStringLiteral("&Technical Support..."), &frmMain::mnuHelpTSClick);
    mnusendconfig = add(mnuHelp, QStringLiteral("&Send Configuration"), &frmMain::sendConfigClicked);
    mnuHelp->addSeparator();
    mnuabout = add(mnuHelp, QStringLiteral("&About..."), &frmMain::mnuaboutClick);
}

void frmMain::buildGrid() {
    auto* central = new QWidget(this);
    MSHFlexGrid1 = new MSHFlexGrid(central);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));
    MSHFlexGrid1->setGeometry(0, TwipsToPixels(20), TwipsToPixels(10935), TwipsToPixels(3495));
    // The columns are wider than the fixed window: a horizontal scroll bar reaches the last ones.
    MSHFlexGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MSHFlexGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MSHFlexGrid1->verticalHeader()->setVisible(false);
    MSHFlexGrid1->verticalHeader()->setDefaultSectionSize(18);
    MSHFlexGrid1->setIconSize(QSize(13, 13));
    MSHFlexGrid1->setRowHighlight(1, 8);
    MSHFlexGrid1->setToolTip(QStringLiteral(
        "Pause/Start an existing search by clicking on the Play/Pause Graphic.  Double Click to "
        "edit search criteria.  Right Click for additional options."));
    connect(MSHFlexGrid1, &MSHFlexGrid::Click, this, &frmMain::MSHFlexGrid1Click);
    connect(MSHFlexGrid1, &MSHFlexGrid::DblClick, this, &frmMain::MSHFlexGrid1DblClick);
    connect(MSHFlexGrid1, &MSHFlexGrid::MouseDown, this, &frmMain::MSHFlexGrid1MouseDown);
    connect(MSHFlexGrid1, &MSHFlexGrid::KeyDown, this, &frmMain::MSHFlexGrid1KeyDown);
    connect(MSHFlexGrid1, &MSHFlexGrid::KeyUp, this, &frmMain::MSHFlexGrid1KeyUp);
    connect(MSHFlexGrid1, &MSHFlexGrid::RowColChange, this, &frmMain::MSHFlexGrid1RowColChange);
    connect(MSHFlexGrid1, &MSHFlexGrid::LostFocus, this, &frmMain::MSHFlexGrid1LostFocus);
    connect(MSHFlexGrid1, &MSHFlexGrid::DragEnded, this, &frmMain::MSHFlexGrid1DragEnded);
    buildGridMenu();

    // The log box lies below the window's visible area.
    txtactionlog = new QPlainTextEdit(central);
    txtactionlog->setObjectName(QStringLiteral("txtactionlog"));
    txtactionlog->setReadOnly(true);
    txtactionlog->setGeometry(0, TwipsToPixels(3600), TwipsToPixels(10935), TwipsToPixels(1500));

    central->setMinimumSize(TwipsToPixels(10965) - 2, TwipsToPixels(20 + 3495));
    central->installEventFilter(this);
    setCentralWidget(central);
}

void frmMain::buildStatusBar() {
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        statusBar()->addWidget(panels_[i], i == 0 ? 3 : 1);
    }
    statusBar()->setSizeGripEnabled(false);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        placeGrid();
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::placeGrid() {
    // The grid reaches the right and bottom edges of the area below the menus.
    const QWidget* area = centralWidget();
    MSHFlexGrid1->resize(area->width() - MSHFlexGrid1->x(), area->height() - MSHFlexGrid1->y());
    txtactionlog->move(txtactionlog->x(), area->height() + TwipsToPixels(3600 - 20 - 3495));
}

QMenuBar* frmMain::menus() const { return menuBar(); }

bool frmMain::logEventsChecked() const { return mnulog->isChecked(); }

QString frmMain::panelText(int panel) const { return panels_[panel - 1]->text(); }

QString frmMain::logBoxText() const { return txtactionlog->toPlainText(); }

void frmMain::setPanel(int panel, const QString& text) { panels_[panel - 1]->setText(text); }

QStringList frmMain::GetCommandLine(int MaxArgs) const {
    return store::GetCommandLine(store::ProcessCommandLine(), MaxArgs);
}

// ---------------------------------------------------------------- start-up and shutdown

void frmMain::Load() {
    try {
        runStartup();
    } catch (const std::exception& e) {
        platform::MsgBox(StartupMessage(QString::fromUtf8(e.what())), kTitle);
        platform::EndProcess(1);
    }
}

void frmMain::runStartup() {
    // 1. The log of the day.
    if (store::ToBoolean(store::GetSetting(store::setting::LogEvents))) {
        mnulog->setChecked(true);
        StartLog();
    } else {
        mnulog->setChecked(false);
    }
    // 2. The tray menu's first entry.
    startup::Hooks().trayMenuCaption(*this);
    // 3. Grid layout.
    MSHFlexGrid1->setColumnCount(10);
    for (int c = 0; c < 9; ++c)
        MSHFlexGrid1->setColumnWidth(c, TwipsToPixels(kColumnWidths[c]));
    MSHFlexGrid1->setColumnWidth(kUnitColumn, UnitColumnWidth(*MSHFlexGrid1));
    // 4. Icons.
    platform::SetFRMIcon(this, QStringLiteral("AAA"), true);
    // 5.
    // The access key stays with the longer caption.
    mnuabout->setText(QStringLiteral("&About ") + kTitle + QStringLiteral("..."));
    // 6.
    store::SaveSetting(store::key::kMailType, QStringLiteral("SMTP"));
    // 8. The switches again.
    const store::Switches switches = store::ReadSwitches(GetCommandLine());
    // 9. A second instance ends here, before the database is touched.
    if (platform::OtherInstanceRunning())
        platform::EndProcess(0);
    // 10.
    if (switches.sendConfig) {
        SendConfiguration();
        platform::EndProcess(0);
    }
    // 11.
    MSHFlexGrid1->move(TwipsToPixels(60), MSHFlexGrid1->y());
    txtactionlog->move(TwipsToPixels(60), txtactionlog->y());
    placeGrid();
    // 12.
    charset_.InitCharset();
    // 13. The socket library of this thread.
    mdlDataConnection::StartWinsock();
    // 14.
    setPanel(3, QStringLiteral("Starting Up"));
    // 15.
    txtconnstr = store::ConnectionString();
    // 16.
    MainConnection_ = store::Connect(txtconnstr);
    store::ResetRunningSearches(*MainConnection_);
    // 17.
    const bool displayInactive = store::ToBoolean(
        store::GetSetting(store::setting::DisplayInactive));
    mnuinactive->setChecked(displayInactive);
    InactiveFilter = displayInactive ? QString() : store::GridActiveOnlyFilter();
    txtrecordsource = store::GridQuery(false) + InactiveFilter;
    refreshgrid();
    // 18. The first pass comes 10 seconds later.
    Timer2->setInterval(10000);
    Timer2->start();
    // 19.
    mnustart->setChecked(true);
    // 20.
    QFile::remove(platform::ProgramFolder() + QStringLiteral("/templates/etmp.tmp"));
    // 21, 22.
    StartupDone_ = true;
    setPanel(3, QStringLiteral("Ready"));
    // 23.
    showAfterStartup(switches.background);
    // 24, 25. The tray icon and the eye.
    startup::Hooks().trayIcon(*this);
    startup::Hooks().moveEye(*this);
}

void frmMain::showAfterStartup(bool background) {
    if (background)
        return;
    if (MSHFlexGrid1->rowCount() > 0) {
        show();
        raise();
        activateWindow();
        return;
    }
    show();
    lower();
    startup::Hooks().openWizard(*this);
}

void frmMain::endit() {
    // Each step is passed over when it fails; the process ends in every case.
    Try([&] { startup::Hooks().removeTrayIcon(*this); });
    Try([&] { WTL(QStringLiteral("Exit.")); });
    Try([&] {
        if (MainConnection_)
            MainConnection_->Close();
        MainConnection_.reset();
    });
    Try([&] {
        if (mnulog->isChecked())
            WTL(QStringLiteral("End"));
    });
    Try([&] {
        // Only the main thread's own windows: editors, wizards and popups belong to others.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && platform::WindowOwner(w) == thread())
                w->close();
    });
    Try([&] { m_osmtp.reset(); });
    Try([&] { mdlDataConnection::StopWinsock(); });
    // The process ends with the searches' threads and their connections as they are, so the
    // rows they wrote are put into the database file itself now, not left in its log: users
    // copy that file alone. What this thread keeps open is closed first.
    std::unique_ptr<platform::db::FinalCheckpoint> written;
    Try([&] {
        platform::db::ReleaseKeptHandles();
        written = std::make_unique<platform::db::FinalCheckpoint>(txtconnstr,
                                                                  kFinalCheckpointWait);
    });
    platform::EndProcess(0);
}

void frmMain::changeEvent(QEvent* event) {
    // Ctrl released in another window never reaches the grid.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        MSHFlexGrid1LostFocus();
    QMainWindow::changeEvent(event);
}

void frmMain::closeEvent(QCloseEvent* event) {
    // The close box only hides the window to the notification area; Exit ends the program.
    event->ignore();
    hide();
    startup::Hooks().minimizeShow(*this);
}

// ---------------------------------------------------------------- log

void frmMain::StartLog() { store::StartLog(platform::Now()); }

void frmMain::WTL(const QString& msg) {
    // The box shows the line as the file has it: a line break in a keyword starts no line.
    const QString line = store::VisibleControls(store::EventLineText(platform::Now(), msg));
    try {
        store::AppendLogRecord(line);
    } catch (const std::exception& e) {
        platform::MsgBox(QStringLiteral("75 ") + QString::fromUtf8(e.what()), kTitle);
    }
    txtactionlog->setPlainText(store::AddLogBoxLine(txtactionlog->toPlainText(), line));
}

void frmMain::viewLogClicked() {
    const QString path = store::LogFilePath();
    if (!QFileInfo(path).isFile())
        return;
    const auto failed = [](const std::exception& e) {
        platform::MsgBox(platform::ErrorText(e), kTitle);
    };
    try {
        platform::ShellExecuteChecked(path, failed);
    } catch (const std::exception& e) {
        failed(e);
    }
}

void frmMain::clearLogClicked() { txtactionlog->clear(); }

void frmMain::autoStartClicked() {
    // The entry is hidden; kept so the setting it writes stays what it always was.
    const bool on = mnustart->isChecked();
    WTL(on ? QStringLiteral("AutoStart ON") : QStringLiteral("AutoStart OFF"));
    Try([&] { store::SaveSetting(store::key::kAutoStart, on ? "true" : "false"); });
}

// ---------------------------------------------------------------- scheduler

void frmMain::Timer2Timer() {
    setPanel(3, QStringLiteral("Processing"));
    runevents();
    platform::DoEvents();
    Timer2->setInterval(2000);
    Timer2->start();
    setPanel(3, QStringLiteral("Waiting"));
}

void frmMain::runevents() {
    if (passRunning_)
        return;
    passRunning_ = true;
    struct PassEnd {
        frmMain* w;
        ~PassEnd() {
            w->passRunning_ = false;
            if (w->gridRefreshPending_) {
                w->gridRefreshPending_ = false;
                w->refreshgrid();
            }
        }
    } passEnd{this};

    const QString kError = QStringLiteral("Error running events: ");
    QDateTime now = platform::Now();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));

    // The hours window.
    try {
        const QString allDay = store::GetSetting(store::setting::AllDay);
        const std::optional<bool> readable = store::ReadBoolean(allDay);
        if (!readable)
            WTL(kError + QStringLiteral("Type mismatch"));
        if (!readable || !*readable) {
            const scheduler::HoursWindow window = scheduler::MakeHoursWindow(
                store::GetSetting(store::setting::StartHour),
                store::GetSetting(store::setting::StartType),
                store::GetSetting(store::setting::EndHour),
                store::GetSetting(store::setting::EndType));
            if (!window.contains(now.time()))
                return;
        }
    } catch (const std::exception& e) {
        WTL(kError + QString::fromUtf8(e.what()));
        return;
    }

    if (!StartupDone_)
        return;

    platform::db::Recordset rows;
    std::unique_ptr<platform::db::Connection> db;
    try {
        db = store::Connect(txtconnstr);
        platform::DoEvents();
        rows = store::SchedulableSearches(*db);
    } catch (const std::exception& e) {
        WTL(kError + QString::fromUtf8(e.what()));
        return;
    }

    // A row that starts nothing lets the events run only every few milliseconds: a pass over
    // many waiting rows stays as responsive, without polling the event loop once a row.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    // Each column is looked up once for the whole pass; a column the rows lack (index -1)
    // fails each row as reading it by name does.
    const int multiplierAt = rows.FieldIndex(QStringLiteral("VLmultiplier")),
              intervalAt = rows.FieldIndex(QStringLiteral("VLinterval")),
              lastRunAt = rows.FieldIndex(QStringLiteral("VLlastrun")),
              activeAt = rows.FieldIndex(QStringLiteral("VLactive")),
              idAt = rows.FieldIndex(QStringLiteral("VLid"));
    for (; !rows.eof(); rows.MoveNext()) {
        bool started = false;
        Try([&] {
            const scheduler::Unit unit = scheduler::UnitOf(rows.Field(multiplierAt).toString());
            const std::optional<int> interval = scheduler::ReadInterval(rows.Field(intervalAt));
            if (!interval)
                return;
            if (!scheduler::IsDue(rows.Field(lastRunAt), now, *interval, unit))
                return;
            const qint64 id = rows.Field(idAt).toLongLong();
            started = true;
            platform::DoEvents();
            // The row's two updates share one commit.
            bool together = false;
            Try([&] {
                db->Execute(QStringLiteral("BEGIN IMMEDIATE"));
                together = true;
            });
            Try([&] { store::MarkRunning(*db, id); });
            Try([&] { store::SetLastRun(*db, id, now); });
            if (together)
                Try([&] {
                    try {
                        db->Execute(QStringLiteral("COMMIT"));
                    } catch (...) {
                        db->Execute(QStringLiteral("ROLLBACK"));
                    }
                });
            Try([&] { refreshgrid(); });
            platform::DoEvents();
            Try([&] {
                try {
                    startsearch(QString::number(id));
                } catch (const platform::ThreadRefused&) {
                    // Nothing started: the row is put back as this pass found it, so it is
                    // due again at the next pass rather than at its next due time.
                    store::PutBackUnstarted(*db, id, rows.Field(activeAt), rows.Field(lastRunAt),
                                            now);
                }
            });
            platform::DoEvents();
            Try([&] { refreshgrid(); });
            platform::DoEvents();
        });
        if (started || sinceEvents.elapsed() >= kPassEventsEveryMs) {
            platform::DoEvents();
            sinceEvents.restart();
        }
    }
}

void frmMain::startsearch(const QString& ID) {
    try {
        if (UsesBrowser(ID))
            platform::browser::ReserveEngine();
        LaunchForm(QStringLiteral("Vantorel.MTDemo"), ID);
    } catch (const platform::ThreadRefused& e) {
        // The system has no thread for the search now: the pass goes on without it and puts
        // its row back, so it is started at a later pass. Why it did not run goes in the log.
        WTL(QStringLiteral("Could not start search # ") + ID + QStringLiteral(": ") +
            QString::fromUtf8(e.what()));
        throw;
    }
}

bool frmMain::UsesBrowser(const QString& ID) const {
    // A row that cannot be read here is left to its worker, which reads it again.
    try {
        return MainConnection_ && worker::UsesBrowser(*MainConnection_, ID);
    } catch (const std::exception&) {
        return false;
    }
}

void frmMain::EventUpdated(const QString& pdata) {
    QMetaObject::invokeMethod(
        this, [this, pdata] { applyEventUpdated(pdata); }, Qt::QueuedConnection);
}

void frmMain::UpdatePanel(const QString& msg) {
    QMetaObject::invokeMethod(
        this, [this, msg] { applyUpdatePanel(msg); }, Qt::QueuedConnection);
}

void frmMain::applyEventUpdated(const QString& pdata) {
    refreshSlot_ = pdata;
    applyUpdatePanel(QString());
}

void frmMain::applyUpdatePanel(const QString& msg) {
    if (!msg.isEmpty())
        setPanel(1, msg.left(70));
}

void frmMain::EventRefreshTimerTimer() {
    if (!refreshSlot_.isEmpty()) {
        refreshgrid();
        refreshSlot_.clear();
    }
    platform::DoEvents();
}

void frmMain::DelayTimerTimer() {
    // Counts down a mail delay that nothing sets, so it stops at its first tick.
    if (mailDelayCounter_ > 0) {
        --mailDelayCounter_;
        return;
    }
    DelayTimer->stop();
}
