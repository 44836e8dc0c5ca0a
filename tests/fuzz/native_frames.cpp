// The browser add-on's native messaging host: the input is what the browser writes to the
// host's standard input, read frame by frame until the connection ends.
#include "fuzzsupport.h"

#include "plugin/nativehost.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("frames", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return 0;
    }
    for (int i = 0; i < 1000; ++i) {
        const plugin::Frame frame = plugin::ReadFrame(fd);
        if (frame.kind == plugin::Frame::Kind::Message)
            continue; // its JSON is answered by the command, which shows a dialog
        bool goesOn = false;
        (void)plugin::AnswerBrokenFrame(frame, &goesOn);
        if (!goesOn || frame.kind == plugin::Frame::Kind::End)
            break;
    }
    ::close(fd);
    return 0;
}
