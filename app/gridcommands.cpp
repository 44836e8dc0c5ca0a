// The commands on the searches chosen in the grid: Delete, Duplicate, Edit, Pause, Start,
// Run Now!, Clear cache, Browse..., Refresh, Inactive Searches and the keyboard delete.
// Each target id reaches the database as a statement parameter of its own.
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

// An id as a parameter: a whole number when it reads as one, else the text, which matches no row.
QVariant IdParameter(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok ? QVariant(id) : QVariant(text);
}

} // namespace

QVariantList frmMain::targetIds(const QString& single) const {
    QVariantList ids;
    if (!SelectedIDs.isEmpty()) {
        // "(3,4,5)"
        QString list = SelectedIDs;
        list.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        for (const QString& id : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << IdParameter(id);
    } else if (!single.isEmpty()) {
        ids << IdParameter(single);
    }
    return ids;
}

platform::db::Connection& frmMain::mainDb() const {
    if (!MainConnection_)
        throw platform::db::Error("The database is not open.");
    return *MainConnection_;
}

void frmMain::deleteit() {
    // No confirmation.
    Try([&] { store::DeleteSearches(mainDb(), targetIds(updateid)); });
    SelectedIDs.clear();
    Try([&] { ClearGridState(); });
    Try([&] { refreshgrid(); });
}

void frmMain::DuplicateIt() {
    const quint64 since = choiceSerial_;
    Try([&] { store::DuplicateSearches(mainDb(), targetIds(updateid)); });
    SelectedIDs.clear();
    store::WaitSeconds(1);
    Try([&] { clearChoice(since); });
    Try([&] { refreshgrid(); });
}

void frmMain::EditEntry() {
    for (QAction* a : {grdRun, grdpause, grdbrowseURL, mnuduplicate, mnudelete, mnueditentry})
        a->setEnabled(false);
    try {
        bool ok = false;
        const qint64 id = editID.trimmed().toLongLong(&ok);
        if (!ok)
            throw std::runtime_error("Type mismatch");
        // The editor runs on its own thread; this returns once its window is set up.
        LaunchForm(QStringLiteral("Vantorel.clsfrmcriteria"), QVariant(id));
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}

void frmMain::grdpauseClick() {
    // A failing statement counts as no change: no wait, no refresh.
    int changed = 0;
    // The searches stay chosen, as they stay highlighted: the next command acts on them too.
    Try([&] { changed = store::PauseSearches(mainDb(), targetIds(updateid)); });
    if (changed > 0) {
        store::WaitSeconds(2);
        refreshgrid();
    }
}

void frmMain::grdRunClick() {
    int changed = 0;
    Try([&] { changed = store::StartSearches(mainDb(), targetIds(updateid)); });
    if (changed > 0) {
        store::WaitSeconds(2);
        refreshgrid();
    }
}

void frmMain::mnurunnowClick() {
    try {
        int changed = 0;
        {
            auto db = store::Connect(txtconnstr);
            changed = store::RunSearchesNow(*db, targetIds(updateid));
        }
        SelectedIDs.clear();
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
    try {
        auto db = store::Connect(txtconnstr);
        const QVariantList ids = targetIds(updateid);
        store::ClearRememberedInstance(*db, ids);
        const int changed = store::ClearLastRun(*db, ids);
        SelectedIDs.clear();
        ClearGridState();
        if (changed > 0)
            refreshgrid();
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}

void frmMain::grdbrowseURLClick() {
    try {
        // The searches stay chosen and highlighted, as after Pause and Start.
        platform::db::Recordset rs = store::SearchAddresses(mainDb(), targetIds(updateid));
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
    // Deletes the multi-row targets, or the clicked search; the list stays for the next key.
    try {
        if (!SelectedIDs.isEmpty())
            store::DeleteSearches(mainDb(), targetIds({}));
        else if (!editID.isEmpty())
            store::DeleteSearches(mainDb(), {IdParameter(editID)});
        ClearGridState();
        refreshgrid();
        CtrlLastKey = false;
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}
