/*
 * Launches a program line and reports only a failed start, as error number and description; with a
 * null log the failure stays silent.
 */
#include "runit.h"

#include "platform/runprogram.h"

namespace worker {

void RunIt(const QString& runtext, const std::function<void(const QString&)>& log) {
    if (runtext.isEmpty())
        return;
    const platform::RunResult r = platform::RunProgram(runtext);
    if (!r.started && log)
        log(" Unable to Run:" + runtext + "\r\n\r\n" + QString::number(r.error) + ":" +
            r.description);
}

} // namespace worker
