#include "frmcriteria.h"

namespace criteria {

void OpenAddressTest(frmCriteria* /*editor*/, const QString& /*address*/) {
    // The address test window is not there yet; its button stays hidden until it is.
}

} // namespace criteria
