// The service's web server with a synthetic source of card events in place
// of the module, for the load tests. Events are every kind of card in turn,
// identifiers from a counter, padded with --padding spaces. Either once
// --pages pages want cards it sends --events events at --rate a second, the
// way the hub's delivery thread hands them on; or, with --batch N, it sends
// the next N events each time a page asks for a read (answered no-card after
// them), so that a page sets the pace. Then it sleeps until interrupted.
//   synthetic_source --listen PORT --config FILE --pages P --events N --rate R [--padding BYTES]
//   synthetic_source --listen PORT --config FILE --events N --batch N [--padding BYTES]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "service_control.h"
#include "service_platform.h"
#include "web_server.h"

namespace {

service::StopSignal g_stop;
void OnInterrupt() { g_stop.Request(); }

class SyntheticSource final : public hub::EventSource {
public:
    SyntheticSource(hub::Listener &listener, int pages, int events, int rate, int padding, int batch)
        : m_listener(listener), m_pages(pages), m_events(events), m_rate(rate), m_padding(padding), m_batch(batch) {}
    ~SyntheticSource() override {
        if (m_thread.joinable()) m_thread.join();
    }

    void Want(hub::Worker worker, bool on) override {
        if (worker != hub::Worker::Cards) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wanted += on ? 1 : -1;
        if (m_batch == 0 && m_wanted >= m_pages && !m_thread.joinable()) m_thread = std::thread([this] { Send(); });
    }
    void Read(std::function<void(const hub::ReadResult &)> done) override {
        for (int n = 0; n < m_batch && m_next < m_events; ++n) SendOne(m_next++);
        hub::ReadResult r;
        r.error = hub::ReadError::NoCard;
        done(r);
    }
    hub::Status CurrentStatus() const override { return hub::Status{}; }

private:
    void Send() {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < m_events && !g_stop.Requested(); ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / m_rate));
            SendOne(i);
        }
        std::printf("synthetic source: sent %d events\n", m_events);
        std::fflush(stdout);
    }

    void SendOne(int i) {
        static const hub::Kind kKinds[] = {hub::Kind::Cpu, hub::Kind::Memory, hub::Kind::M1, hub::Kind::Mag};
        auto card = std::make_shared<hub::CardEvent>();
        card->kind = kKinds[i % 4];
        card->sequence = static_cast<std::uint64_t>(i) + 1;
        card->id = std::to_string(i + 1);
        if (m_padding > 0 && card->kind != hub::Kind::Mag) card->id += std::string(static_cast<size_t>(m_padding), ' ');
        if (card->kind == hub::Kind::Cpu) card->creditCardNumber = "6222" + std::to_string(i + 1);
        m_listener.OnEvent(card);
    }

    hub::Listener &m_listener;
    const int m_pages, m_events, m_rate, m_padding, m_batch;
    int m_next = 0;  // with --batch: the next event's index (reads come one at a time)
    std::mutex m_mutex;
    int m_wanted = 0;
    std::thread m_thread;
};

}  // namespace

int main(int argc, char **argv) {
    service::Config config;
    int pages = 1, events = 100, rate = 1000, padding = 0, batch = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const char *value = argv[i + 1];
        std::string error;
        if (arg == "--listen") {
            config.port = std::atoi(value);
        } else if (arg == "--config") {
            const int port = config.port;
            if (!service::LoadConfig(value, config, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 2;
            }
            if (port != service::kDefaultPort) config.port = port;
        } else if (arg == "--pages") {
            pages = std::atoi(value);
        } else if (arg == "--events") {
            events = std::atoi(value);
        } else if (arg == "--padding") {
            padding = std::atoi(value);
        } else if (arg == "--rate") {
            rate = std::atoi(value);
        } else if (arg == "--batch") {
            batch = std::atoi(value);
        }
    }
    service::OnInterrupt(OnInterrupt);
    service::ServiceLog log;
    std::string problem;
    if (!log.Open(config.log.file, config.log, false, problem)) return 1;
    service::WebServer server(config, log, "synthetic source");
    SyntheticSource source(server, pages, events, rate, padding, batch);
    if (!server.Start(source, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    std::printf("reader-service: serving on http://127.0.0.1:%d/\n", config.port);
    std::fflush(stdout);
    g_stop.Wait();
    server.Stop();
    return 0;
}
