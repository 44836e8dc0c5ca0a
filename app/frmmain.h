#pragma once
#include "app/flexgrid.h"
#include "store/mainform.h"
#include "platform/db.h"
#include "platform/window.h"
#include "worker/charset.h"

#include <QMainWindow>
#include <QStringList>
#include <exception>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTimer;
namespace smtp {
class Mail;
}

// The main window: the program's start-up and shutdown, the grid of searches, the scheduler,
// the log and the calls back from the other threads. It lives on the GUI thread.
class frmMain : public QMainWindow, public platform::Window, public MainForm {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The start-up, in its order. Ends the process itself for a second instance, for
    // -sendconfig and after a failing step (with the start-up message).
    void Load();
    // The shutdown: ends the process.
    void endit();

    // Scheduler.
    void runevents();
    void startsearch(const QString& ID);

    // Calls back from other threads (queued to this thread; the caller never waits).
    void EventUpdated(const QString& pdata) override;
    void UpdatePanel(const QString& msg) override;

    // Log.
    void StartLog();
    void WTL(const QString& msg);

    // Grid (grid.cpp): requery, selection, clicks on the grid.
    void refreshgrid();
    void refreshshowgrid();
    void ClearGridState();
    // The grid's events.
    void MSHFlexGrid1Click();
    void MSHFlexGrid1DblClick();
    void MSHFlexGrid1MouseDown(int button, int shift, int x, int y);
    void MSHFlexGrid1KeyDown(int keyCode, int shift);
    void MSHFlexGrid1KeyUp(int keyCode, int shift);
    void MSHFlexGrid1RowColChange();
    void MSHFlexGrid1LostFocus();
    void MSHFlexGrid1DragEnded(bool released);

    // Grid commands (gridcommands.cpp), on the target rows chosen in the grid.
    void deleteit();
    void DuplicateIt();
    void EditEntry();

    QStringList GetCommandLine(int MaxArgs = 20) const;

    // Menu commands that open the program's other windows (menucommands.cpp).
    // Creates a launcher class through its ProgID and opens its window with arg.
    void LaunchForm(const QString& progId, const QVariant& arg);
    void mnusearchClick();
    void mnunewwizardClick();
    void mnusettingsClick();
    void mnuaboutClick();
    void mnudetailClick();
    void mnuHelpClick(int command); // 1 contents, 2 index, 3 search
    void mnuHelpTSClick();

    // Mails the database and the log to the support address (the argument is not used).
    void SendConfiguration(const QString& email = {});

    // Read by tests and by the other parts of the window.
    bool StartupDone() const { return StartupDone_; }
    QString panelText(int panel) const;
    QString logBoxText() const;
    MSHFlexGrid* grid() const { return MSHFlexGrid1; }
    QMenu* gridMenu() const { return mnupopup; }
    // The grid's names for its targets, read from the highlight: the list of several
    // highlighted searches, and the one highlighted search (empty when there is not just one).
    QString selectedIDs() const;
    QString updateID() const;
    QString editId() const { return updateID(); }
    QMenuBar* menus() const;
    bool logEventsChecked() const;
    platform::db::Connection* MainConnection() const { return MainConnection_.get(); }
    QString connectionString() const { return txtconnstr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void buildGrid();
    void placeGrid();
    void runStartup();
    void showAfterStartup(bool background);
    void setPanel(int panel, const QString& text);
    void Timer2Timer();
    void EventRefreshTimerTimer();
    void DelayTimerTimer();
    void viewLogClicked();
    void clearLogClicked();
    void autoStartClicked();
    void sendConfigClicked();
    void applyEventUpdated(const QString& pdata);
    void applyUpdatePanel(const QString& msg);

    // Grid helpers (grid.cpp).
    void buildGridMenu();
    void fillGrid();
    // Requeries and highlights the row of id (none when id is empty).
    void requery(const QString& id);
    // The click handling for a cell; the menu opens at menuAt.
    void clickAt(int mouseRow, int mouseCol, const QPoint& menuAt);
    // Opens the search of a row in the editor (a double click, Enter).
    void openRow(int row);
    // The targets of every grid command: the ids of the rows highlighted when the command is
    // chosen, top to bottom. Nothing highlighted, nothing to act on.
    QStringList targetIds() const;
    // After a requery: highlights the rows of the chosen ids that are still listed, and shows
    // the first of them when they are no longer in the rows they were in before.
    void keepChosen(const QStringList& chosen, const QList<int>& rowsBefore);
    // With nothing highlighted, no entry offers to act on a search.
    void followHighlight();
    // The Edit menu's entries for what is highlighted: Entry for one search, Duplicate and
    // Delete for one or several.
    void editEntriesFollowHighlight();
    // ClearGridState for a command that began when choiceSerial_ was since: after the wait,
    // nothing is cleared when the user has chosen again meanwhile.
    void clearChoice(quint64 since);
    void toggleState(const QString& id);
    void gridFailure(const std::exception& e);
    void setSingleTargetMenus(const QString& id);
    // Whether the search runs in the browser engine, which needs room for its threads.
    bool UsesBrowser(const QString& ID) const;

    // Grid commands' handlers (gridcommands.cpp).
    platform::db::Connection& mainDb() const; // throws when not open
    void grdpauseClick();
    void grdRunClick();
    void mnurunnowClick();
    void mnuclearcacheClick();
    void grdbrowseURLClick();
    void mnurefreshClick();
    void mnuinactiveClick();
    void keyboardDelete();

    // Controls.
    MSHFlexGrid* MSHFlexGrid1 = nullptr;
    QPlainTextEdit* txtactionlog = nullptr;
    QLabel* panels_[3] = {};
    QTimer* Timer2 = nullptr;
    QTimer* EventRefreshTimer = nullptr;
    QTimer* DelayTimer = nullptr;

    // Menus.
    QMenu* mnufile = nullptr;
    QMenu* mnuedit = nullptr;
    QMenu* mnuaction = nullptr;
    QMenu* mnuview = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnusearch = nullptr;
    QAction* mnunewwizard = nullptr;
    QAction* mnuexit = nullptr;
    QAction* mnueditentry = nullptr;
    QAction* mnuduplicate = nullptr;
    QAction* mnudelete = nullptr;
    QAction* mnusettings = nullptr;
    QAction* mnustart = nullptr;
    QAction* mnulog = nullptr;
    QAction* mnurefresh = nullptr;
    QAction* mnuinactive = nullptr;
    QAction* mnuactions = nullptr;
    QAction* mnudetail = nullptr;
    QAction* mnuclear = nullptr;
    QAction* mnuviewlog = nullptr;
    QAction* mnuHelpContents = nullptr;
    QAction* mnuHelpIndex = nullptr;
    QAction* mnuHelpSearch = nullptr;
    QAction* mnuHelpTS = nullptr;
    QAction* mnusendconfig = nullptr;
    QAction* mnuabout = nullptr;
    // The grid's context menu.
    QMenu* mnupopup = nullptr;
    QAction* grdedit = nullptr;
    QAction* mnurunnow = nullptr;
    QAction* grdRun = nullptr;
    QAction* grdpause = nullptr;
    QAction* grdbrowseURL = nullptr;
    QAction* grdDuplicate = nullptr;
    QAction* grddelete = nullptr;
    QAction* mnuclearcache = nullptr;
    QAction* mnurefresh1 = nullptr;

    // State.
    std::unique_ptr<platform::db::Connection> MainConnection_;
    std::unique_ptr<smtp::Mail> m_osmtp; // the last Send Configuration's mail object
    worker::CharsetTable charset_;
    QString txtconnstr;
    QString txtrecordsource;
    // The grid query's parts: each empty or one of the fixed texts of store/searchtable.h.
    QString InactiveFilter;
    QString SortOrder;
    QString SortDirection;
    // The search under the grid's last click: a double click opens it, when it is still listed.
    QString clickedId_;
    quint64 choiceSerial_ = 0; // counts the presses and clicks that choose searches
    bool RightButtonDown = false;
    bool CtrlSeen = false;
    bool CtrlLastKey = false;
    int GridErrorCount = 0; // only grows; more than 100 ends the program
    bool StartupDone_ = false;
    bool passRunning_ = false;
    bool gridRefreshPending_ = false; // deferred to a pass's end, or to a drag's release
    QString refreshSlot_;
    int mailDelayCounter_ = 0;
};
