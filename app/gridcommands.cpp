// The commands on the searches chosen in the grid: Delete, Duplicate, Edit, Pause, Start,
// Run Now!, Clear cache, Browse..., Refresh, Inactive Searches and the keyboard delete.
// Each command reads its targets from the highlight once, as it is chosen, before any wait; with
// nothing highlighted it does nothing. Each target id reaches the database as a statement
// parameter of its own.
#include "app/flexgrid.h"
#include "app/frmmain.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "store/helpers.h"
#include "store/searchtable.h"
#include "store/settings.h"

#include <QAction>

namespace {

void ShowFailure(const std::exception& e) {
    platform::MsgBox(platform::ErrorText(e), QString::fromLatin1(platform::kApplicationTitle));
}

// A step whose failure is passed over.
template <class F> void Try(F&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

// Ids as parameters: a whole number when it reads as one, else the text, which matches no row.
QVariantList IdParameters(const QStringList& texts) {
    QVariantList ids;
    for (const QString& text : texts) {
        bool ok = false;
        const qint64 id = text.trimmed().toLongLong(&ok);
        ids << (ok ? QVariant(id) : QVariant(text));
    }
    return ids;
}

} // namespace

platform::db::Connection& frmMain::mainDb() const {
    if (!MainConnection_)
        throw platform::db::Error("The database is not open.");
    return *MainConnection_;
}

void frmMain::deleteit() {
    const QVariantList ids = IdParameters(targetIds());
    if (ids.isEmpty())
        return;
    // No confirmation.
    Try([&] { store::DeleteSearches(mainDb(), ids); });
    Try([&] { ClearGridState(); });
    Try([&] { refreshgrid(); });
}

void frmMain::DuplicateIt() {
    const QVariantList ids = IdParameters(targetIds());
    if (ids.isEmpty())
        return;
    const quint64 since = choiceSerial_;
    Try([&] { store::DuplicateSearches(mainDb(), ids); });
    store::WaitSeconds(1);
    Try([&] { clearChoice(since); });
    Try([&] { refreshgrid(); });
}

void frmMain::EditEntry() {
    // The editor opens one search: the one highlighted, or none.
    const QString target = editId();
    if (target.isEmpty())
        return;
    for (QAction* a : {grdRun, grdpause, grdbrowseURL, mnuduplicate, mnudelete, mnueditentry})
        a->setEnabled(false);
    try {
        bool ok = false;
        const qint64 id = target.trimmed().toLongLong(&ok);
        if (!ok)
            throw std::runtime_error("Type mismatch");
        // The editor runs on its own thread; this returns once its window is set up.
        LaunchForm(QStringLiteral("Vantorel.clsfrmcriteria"), QVariant(id));
        // The search stays highlighted, and the Edit menu goes on offering what it offers for
        // a highlight.
        editEntriesFollowHighlight();
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}

void frmMain::grdpauseClick() {
    const QVariantList ids = IdParameters(targetIds());
    if (ids.isEmpty())
        return;
    // A failing statement counts as no change: no wait, no refresh.
    int changed = 0;
    // The searches stay highlighted, so the next command acts on them too.
    Try([&] { changed = store::PauseSearches(mainDb(), ids); });
    if (changed > 0) {
        store::WaitSeconds(2);
        refreshgrid();
    }
}

void frmMain::grdRunClick() {
    const QVariantList ids = IdParameters(targetIds());
    if (ids.isEmpty())
        return;
    int changed = 0;
    Try([&] { changed = store::StartSearches(mainDb(), ids); });
    if (changed > 0) {
        store::WaitSeconds(2);
        refreshgrid();
    }
}

void frmMain::mnurunnowClick() {
    const QVariantList ids = IdParameters(targetIds());
    if (ids.isEmpty())
        return;
    try {
        int changed = 0;
        {
            auto db = store::Connect(txtconnstr);
            changed = store::RunSearchesNow(*db, ids);
        }
        ClearGridState();
        if (changed > 0)
            refreshgrid();
        // An active search without a last run is due: this pass starts it.
        runevents();
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}

void frmMain::mnuclearcacheClick() {
    const QVariantList ids = IdParameters(targetIds());
    if (ids.isEmpty())
        return;
    try {
        auto db = store::Connect(txtconnstr);
        store::ClearRememberedInstance(*db, ids);
        const int changed = store::ClearLastRun(*db, ids);
        ClearGridState();
        if (changed > 0)
            refreshgrid();
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}

void frmMain::grdbrowseURLClick() {
    const QVariantList ids = IdParameters(targetIds());
    if (ids.isEmpty())
        return;
    try {
        // The searches stay highlighted, as after Pause and Start.
        platform::db::Recordset rs = store::SearchAddresses(mainDb(), ids);
        for (; !rs.eof(); rs.MoveNext())
            platform::ShellExecuteChecked(store::AddressWithScheme(rs.Field(0).toString()),
                                          ShowFailure);
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}

void frmMain::mnurefreshClick() {
    refreshshowgrid();
    ClearGridState();
}

void frmMain::mnuinactiveClick() {
    // The entry has toggled its own check mark already; the command starts from the one before.
    const bool wasChecked = !mnuinactive->isChecked();
    mnuinactive->setChecked(wasChecked);
    try {
        InactiveFilter.clear();
        if (wasChecked) {
            mnuinactive->setChecked(false);
            store::SaveSetting(store::key::kDisplayInactive, QStringLiteral("false"));
            InactiveFilter = store::GridActiveOnlyFilter();
        } else {
            mnuinactive->setChecked(true);
            store::SaveSetting(store::key::kDisplayInactive, QStringLiteral("true"));
        }
        // No order: the next header click goes on from the remembered direction.
        txtrecordsource = store::GridQuery(false) + InactiveFilter;
        refreshgrid();
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}

void frmMain::keyboardDelete() {
    const QVariantList ids = IdParameters(targetIds());
    if (ids.isEmpty())
        return;
    try {
        store::DeleteSearches(mainDb(), ids);
        ClearGridState();
        refreshgrid();
        CtrlLastKey = false;
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}
