#include "dialogs/testurl/frmtesturl.h"
#include "frmcriteria.h"

namespace criteria {

void OpenAddressTest(frmCriteria* editor, const QString& address) {
    // The window and its download client belong to the editor's thread.
    ShowAddressTest(editor, address, platform::WindowThread(editor->hwnd()));
}

} // namespace criteria
