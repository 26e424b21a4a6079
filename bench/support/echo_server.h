// The floor of the reader service's latency: a bare WebSocket server over
// the same library (Boost.Beast), on the loopback interface and a thread of
// its own, that sends every message it gets to every page connected to it.
// With one page that is an echo; with many, the same fan-out the service
// makes, without a reader, a hub, JSON or any check.
#ifndef READER_DRAVIK_BENCH_ECHO_SERVER_H
#define READER_DRAVIK_BENCH_ECHO_SERVER_H

#include <memory>
#include <string>

namespace bench {

class EchoServer {
public:
    EchoServer();
    ~EchoServer();  // Stop()
    EchoServer(const EchoServer &) = delete;
    EchoServer &operator=(const EchoServer &) = delete;

    // Listens on 127.0.0.1 at a port of the system's choice; false with the reason.
    bool Start(std::string &error);
    int Port() const;
    void Stop();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace bench

#endif
