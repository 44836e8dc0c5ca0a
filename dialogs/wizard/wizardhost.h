#pragma once
#include "platform/threadhost.h"

namespace dialogs::wizard {

// A wizard's side on its own apartment thread, where its database connections are made. Made
// by the launcher on that thread; as a window of that thread it keeps the thread alive, from
// the launch until its wizard goes.
class WizardHost : public platform::ThreadHost {};

} // namespace dialogs::wizard
