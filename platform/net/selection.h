#pragma once
#include "platform/net/socket.h"

// Between the socket calls and the notification window: the re-enabling rules.
namespace platform::net::detail {

// After a Send that did not take everything: one more FD_WRITE once the socket can take more.
void RearmWrite(Socket s);
// After every Recv: FD_READ again while data waits.
void RearmRead(Socket s);
// The socket goes: forget its selection, drop what was queued for it.
void Forget(Socket s);

} // namespace platform::net::detail
