#pragma once
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// What the fuzz targets share: the application object, and a loopback peer that answers every
// connection with the bytes of the current input.
namespace fuzz {

// The Qt application object of the process, made on first use.
void EnsureApp();

// Runs the thread's events until done says so or the time is up; false on time-out.
bool RunUntil(const std::function<bool()>& done, int timeoutMs);

// A TCP server on 127.0.0.1. For each connection it reads what the client sends first (until
// readFirst says it has enough, or a short wait passes), sends the current input, ends its side
// and drains the connection until the client closes it.
class InputPeer {
public:
    using Enough = std::function<bool(const QByteArray& read)>;
    explicit InputPeer(Enough readFirst);
    ~InputPeer();

    quint16 port() const;
    void SetInput(const QByteArray& input);

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
