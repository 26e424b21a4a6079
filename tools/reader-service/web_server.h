// The service's HTTP and WebSocket server on the loopback interface: the
// page and the client at /, the WebSocket protocol for pages whose origin
// is allowed, one-time photo URLs. It is the hub's listener: every event goes
// to every connected page that asked for its kind, in order, each page
// through a bounded queue of its own.
#ifndef READER_SERVICE_WEB_SERVER_H
#define READER_SERVICE_WEB_SERVER_H

#include <memory>
#include <string>

#include "event_source.h"
#include "service_config.h"
#include "service_log.h"

namespace service {

class WebServer final : public hub::Listener {
public:
    // name: what the welcome message says the service is.
    WebServer(const Config &config, ServiceLog &log, std::string name);
    ~WebServer() override;  // Stop()
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Listens on 127.0.0.1 and [::1] at the configured port and serves on a
    // thread of its own. False with the reason when neither address can be
    // bound. source must outlive the server.
    bool Start(hub::EventSource &source, std::string &problem);
    // Tells every page that the service goes (close code 1001), waits a
    // moment for that, and joins the thread.
    void Stop();

    // From the source's delivery thread: queue and return.
    void OnEvent(const hub::EventPtr &event) override;
    void OnStatus(const hub::Status &status) override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace service

#endif
