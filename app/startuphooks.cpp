#include "startuphooks.h"

namespace startup {

StartupHooks& Hooks() {
    static StartupHooks hooks;
    return hooks;
}

} // namespace startup
