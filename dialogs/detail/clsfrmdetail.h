#pragma once
#include "platform/apartment.h"

namespace dialogs {

// The creatable class "Vantorel.CLSFRMDetail": creating an instance opens a new status detail
// viewer, modeless, with the page text of the worker window of the creating thread; the
// instance keeps no reference to it.
class CLSFRMDetail : public platform::ApartmentObject {
public:
    CLSFRMDetail();
};

inline constexpr const char* kDetailProgId = "Vantorel.CLSFRMDetail";

// Registers the class; the program's main calls it once.
void RegisterDetailClass();

} // namespace dialogs
