#pragma once
#include "platform/window.h"

#include <QObject>
#include <functional>

namespace dialogs::wizard {

// A wizard's side on its own apartment thread, where its database connections are made. Made
// by the launcher on that thread; as a window of that thread it keeps the thread alive, from
// the launch until its wizard goes.
class WizardHost : public QObject, public platform::Window {
    Q_OBJECT
public:
    WizardHost() = default;
    // Runs fn on the host's thread while the caller waits; fn's exception reaches the caller.
    void Run(const std::function<void()>& fn);
};

} // namespace dialogs::wizard
