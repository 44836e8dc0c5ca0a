#pragma once
#include <QString>
#include <memory>

namespace plugin {

class frmAdd;

// The add-on's command on the host's side: one instance per browser connection, and with it one
// add-search dialog, so a later use on the same connection shows the previous entries.
class IEBHO {
public:
    // How a command ended, as the extension is told.
    enum class Outcome { NoAddress, Added, Closed };

    IEBHO();
    ~IEBHO();

    // Offers the page at address as a new search: checks that a page is shown, prefills the
    // dialog with the address and the selection's HTML (an empty selection keeps the keyword
    // box as it is), and shows it modally until it is hidden or closed.
    Outcome ScheduleCurrentPage(const QString& address, const QString& selectionHtml);

    // The dialog of this connection while it is loaded, else null.
    frmAdd* dialog() const { return dialog_.get(); }

private:
    std::unique_ptr<frmAdd> dialog_;
};

QString OutcomeText(IEBHO::Outcome outcome);

} // namespace plugin
