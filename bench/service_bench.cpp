// The reader service for web pages against its floors, side by side in one
// run: card events and identity cards from the SDK call that first sees the
// card to the message handler of 1 and of 100 pages, beside a bare WebSocket
// echo over the same library and the module's own figure; and the idle cost
// of the service with both workers running and 10 pages connected, beside
// the module's. The service (the hub and the web server), its pages and the
// echo server run in this process, over the loopback interface, so that
// every time is on the simulator's clock. Runs on both targets (win32 under
// Wine) and prints rows of the benchmark table.
//
// Usage: bench_service [--quick] [--only floor|events|idcard|idle] [--no-header]
//                      [--idle-marks]  (lines "# begin/end LABEL" around the idle windows)
// Exits 1 when a part measured nothing (the service did not start, events were lost).
// Run it in a folder of its own: the simulated reader writes zp.bmp there,
// the service its log.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "bench_pages.h"
#include "bench_platform.h"
#include "bench_table.h"
#include "echo_server.h"
#include "event_clock.h"
#include "kx_sim.h"
#include "lib160_sim.h"
#include "reader_dravik.h"
#include "reader_hub.h"
#include "sim_cards.h"
#include "web_server.h"

namespace {

using bench::Duration;
using bench::Number;
using bench::Row;
using namespace bench::cards;

const std::string kTarget = benchplat::TargetName();
const bool kNative = kTarget == "native";
constexpr double kPauseNs = 50e6;  // the workers' pause between cycles
constexpr int kWaitMs = 5000;       // for one event to reach every page

bench::Options g_options;
bool g_failed = false;  // a part that measured nothing: the exit status says so

long long Now() { return sim_now_ns(); }

// A difference of two durations, which noise can make negative.
std::string Difference(double ns) { return ns < 0 ? "-" + Duration(-ns) : Duration(ns); }

// ---- What is measured: samples of one series ----

struct Series {
    std::vector<double> ns;
    int lost = 0, raced = 0;
    double P99() const { return bench::Quantile(ns, 0.99); }
    double Median() const { return bench::Quantile(ns, 0.5); }
};

// Median, p99 and max of a series, with what went missing in its n.
Row SeriesRow(const std::string &what, const Series &s) {
    if (s.lost > 0 || (s.ns.empty() && s.raced == 0)) g_failed = true;
    Row r{kTarget, what};
    r.n = std::to_string(s.ns.size()) + (s.raced ? " (" + std::to_string(s.raced) + " raced)" : "") +
          (s.lost ? " (" + std::to_string(s.lost) + " LOST)" : "");
    r.median = Duration(s.Median());
    r.p99 = Duration(s.P99());
    r.max = Duration(bench::Quantile(s.ns, 1.0));
    return r;
}

// ---- The kinds of card ----

struct CardKind {
    const char *name;
    int simKind;
    void (*present)(int serial);
};

// The poll worker's kinds, taken in turn; the CPU card in slot 0 also
// answers its credit card number, which the service asks inside the callback.
const CardKind kPollKinds[] = {
    {"CPU card slot 0", SIM_KIND_CPU0, [](int serial) { PresentCpu(0, serial); }},
    {"memory card", SIM_KIND_MEMORY, PresentMemory},
    {"M1 card", SIM_KIND_M1, PresentM1},
    {"magnetic swipe", SIM_KIND_MAG, [](int) { SwipeCard(); }},
};
constexpr int kPollKindCount = sizeof kPollKinds / sizeof kPollKinds[0];

void RemoveCards() {
    sim_cpu_remove(0);
    sim_memory_remove();
    sim_m1_remove();
    sim_id_remove();
}

// A uniform phase against the cycle, as a person presenting a card.
void RandomPhase(std::mt19937 &random) { bench::SleepNs(std::uniform_real_distribution<double>(0, kPauseNs)(random)); }

// ---- The module alone: its own figures, in this run ----

bench::EventClock g_cards, g_idCards;

int READER_CALL OnCard(int, int, void *) {
    g_cards.Note();
    return 0;
}

int READER_CALL OnIdCard(int event, void *) {
    if (event == IDCARD_EVENT_READ) g_idCards.Note();
    return 0;
}

// Presents runs cards (poll kinds in turn, or identity cards with photo) to
// the module with both workers running; first SDK sighting to the callback.
Series ModuleAlone(bool identity, int runs, const std::string &photo, std::mt19937 &random) {
    Series s;
    if (InitReader() != 0 || ReaderStart(OnCard, nullptr) != 0 || DiscernIdCard(OnIdCard, nullptr) != 0) {
        std::fprintf(stderr, "the module did not start\n");
        DeinitReader();
        return s;
    }
    bench::SleepNs(2 * kPauseNs);
    for (int i = 0; i < runs; ++i) {
        RandomPhase(random);
        const CardKind &kind = kPollKinds[i % kPollKindCount];
        bench::EventClock &clock = identity ? g_idCards : g_cards;
        const int before = clock.count.load();
        if (identity) {
            PresentIdCard(2000 + i, photo);
        } else {
            kind.present(1000 + i);
        }
        if (!clock.WaitAbove(before, 5e9)) {
            ++s.lost;
            continue;
        }
        const long long called = clock.lastNs.load();
        const long long seen = sim_first_seen_ns(identity ? SIM_KIND_ID : kind.simKind);
        // The discern worker may pick up a card presented during its read
        // before its next reset stamps it: no first sighting to measure from.
        if (seen == 0 || seen > called) {
            ++s.raced;
        } else {
            s.ns.push_back(static_cast<double>(called - seen));
        }
    }
    RemoveCards();
    DeinitReader();
    sim_reset();
    sim_trace_enable(0);
    return s;
}

// ---- The service, in this process ----

int FreePort() {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

class Service {
public:
    bool Start(std::string &problem) {
        m_config.port = FreePort();
        m_config.maxPages = 128;
        m_config.queueLimit = 1024;
        if (!m_log.Open("bench-service.log", m_config.log, false, problem)) return false;
        m_server = std::make_unique<service::WebServer>(m_config, m_log, "bench");
        m_hub = std::make_unique<hub::ReaderHub>(hub::HubOptions{}, *m_server);
        return m_hub->Open(problem) && m_server->Start(*m_hub, problem);
    }
    ~Service() {
        if (m_hub) m_hub->Close();
        if (m_server) m_server->Stop();
        sim_reset();
        sim_trace_enable(0);
    }
    int Port() const { return m_config.port; }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(m_config.port); }
    // Both workers running for the pages, as they asked.
    bool WaitForWorkers() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            const hub::Status s = m_hub->CurrentStatus();
            if (s.polling && s.discern) return true;
            bench::SleepNs(10e6);
        }
        return false;
    }

private:
    service::Config m_config;
    service::ServiceLog m_log;
    std::unique_ptr<service::WebServer> m_server;
    std::unique_ptr<hub::ReaderHub> m_hub;
};

int PageThreads(int pages) { return pages >= 100 ? 4 : pages >= 10 ? 2 : 1; }

// The service with `pages` pages that asked for cards and identity cards.
struct ServiceWithPages {
    Service service;
    bench::Pages pages{Now};
    bool ok = false;

    explicit ServiceWithPages(int count) {
        std::string problem;
        if (!service.Start(problem) ||
            !pages.Connect(service.Port(), count, service.Origin(), PageThreads(count), problem)) {
            std::fprintf(stderr, "the service did not start for the benchmark: %s\n", problem.c_str());
            return;
        }
        const auto start = std::make_shared<const std::string>(R"({"type":"start","what":["cards","idcards"]})");
        for (int p = 0; p < count; ++p) pages.Send(p, start);
        ok = service.WaitForWorkers();
        if (!ok) std::fprintf(stderr, "the service's workers did not start\n");
        bench::SleepNs(2 * kPauseNs);
    }
};

// Cards to every page: the SDK call that first sees the card to each page's
// handler of its message.
Series ThroughService(int pageCount, bool identity, int runs, const std::string &photo, std::mt19937 &random) {
    Series s;
    ServiceWithPages sp(pageCount);
    if (!sp.ok) return s;
    const std::string mark = identity ? R"("type":"idcard")" : R"("type":"card")";
    for (int i = 0; i < runs; ++i) {
        RandomPhase(random);
        const CardKind &kind = kPollKinds[i % kPollKindCount];
        const std::vector<std::size_t> from = sp.pages.Counts();
        if (identity) {
            PresentIdCard(4000 + i, photo);
        } else {
            kind.present(3000 + i);
        }
        const std::vector<std::size_t> got = sp.pages.WaitForEach(from, mark, kWaitMs);
        if (got.empty()) {
            ++s.lost;
            continue;
        }
        const long long seen = sim_first_seen_ns(identity ? SIM_KIND_ID : kind.simKind);
        for (int p = 0; p < pageCount; ++p) {
            const long long handled = sp.pages.Get(p, got[static_cast<std::size_t>(p)]).ns;
            if (seen == 0 || seen > handled) {
                ++s.raced;
            } else {
                s.ns.push_back(static_cast<double>(handled - seen));
            }
        }
    }
    RemoveCards();
    return s;
}

// ---- The floor: a bare echo over the same library ----

// A text of `size` bytes that ends as a card's message does.
std::string MessageOfSize(std::size_t size) {
    const std::string end = R"(,"seq":1,"type":"card"})";
    std::string text = R"({"pad":")";
    text += std::string(size > text.size() + end.size() + 1 ? size - text.size() - end.size() - 1 : 0, 'x');
    return text + "\"" + end;
}

// Page 0 sends; the server sends it to every page: page 0's send to each
// page's handler.
Series Echo(int pageCount, std::size_t size, int runs) {
    Series s;
    bench::EchoServer server;
    bench::Pages pages{Now};
    std::string error;
    if (!server.Start(error) || !pages.Connect(server.Port(), pageCount, "http://127.0.0.1", PageThreads(pageCount), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return s;
    }
    bench::SleepNs(50e6);  // every page's handshake is through on the server's side too
    const auto text = std::make_shared<const std::string>(MessageOfSize(size));
    for (int i = 0; i < runs; ++i) {
        bench::SleepNs(g_options.quick ? 1e6 : 5e6);  // one at a time, as cards come
        const std::vector<std::size_t> from = pages.Counts();
        const long long sent = Now();
        pages.Send(0, text);
        const std::vector<std::size_t> got = pages.WaitForEach(from, R"("type":"card")", kWaitMs);
        if (got.empty()) {
            ++s.lost;
            continue;
        }
        for (int p = 0; p < pageCount; ++p) {
            s.ns.push_back(static_cast<double>(pages.Get(p, got[static_cast<std::size_t>(p)]).ns - sent));
        }
    }
    return s;
}

// ---- The parts ----

std::string PageCount(int pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }
int ManyPages() { return g_options.quick ? 3 : 100; }

std::string FloorLabel(int pages, std::size_t size) {
    return pages == 1 ? "a bare WebSocket echo (Beast), " + std::to_string(size) + " bytes, 1 page: its send to its handler"
                      : "a bare WebSocket server (Beast) sending page 1's " + std::to_string(size) + " bytes to " +
                            PageCount(pages) + ": the send to each page's handler";
}

// The size of a card's message as the service sends it (CPU card, slot 0).
constexpr std::size_t kCardMessageBytes = 110;

void RunCardEvents(std::mt19937 &random) {
    bench::PrintSection(kTarget, "The reader service: card events to the page's message handler (both workers "
                                 "running; CPU, memory, M1 and swipe in turn)");
    const int runs = g_options.quick ? 4 : 200;
    const Series module = ModuleAlone(false, runs, std::string(), random);
    bench::Print(SeriesRow("the module alone: first SDK sighting to the callback", module));
    for (int pages : {1, ManyPages()}) {
        const Series floor = Echo(pages, kCardMessageBytes, g_options.quick ? 10 : pages == 1 ? 1000 : 200);
        Row f = SeriesRow("floor: " + FloorLabel(pages, kCardMessageBytes), floor);
        bench::Print(f);
        const Series service = ThroughService(pages, false, runs, std::string(), random);
        Row r = SeriesRow("the service, " + PageCount(pages) + ": first SDK sighting to each page's handler", service);
        r.limit = "floor p99 " + Duration(floor.P99()) + "; the module's p99 " + Duration(module.P99());
        r.ratio = "p99 " + Number(service.P99() / floor.P99(), "%.2g") + "x the floor; median " +
                  Difference(service.Median() - module.Median()) + " beyond the module's";
        if (!kNative) {
            const double goal = pages == 1 ? 2e6 : 5e6;
            r.goal = "p99 <= " + Duration(goal) + ": " + bench::Verdict(service.P99() <= goal, service.P99() / goal);
        }
        bench::Print(r);
    }
}

void RunIdentityCards(std::mt19937 &random) {
    bench::PrintSection(kTarget, "The reader service: an identity card with its 102x126 photo (PNG, base64) to the "
                                 "page's message handler (both workers running)");
    const int runs = g_options.quick ? 2 : 100;
    const std::string photo = PortraitFile(102, 126);
    const Series module = ModuleAlone(true, runs, photo, random);
    bench::Print(SeriesRow("the module alone: first SDK sighting to the callback (its own identity figure)", module));
    for (int pages : {1, ManyPages()}) {
        const Series service = ThroughService(pages, true, runs, photo, random);
        Row r = SeriesRow("the service, " + PageCount(pages) + ": first SDK sighting to each page's handler", service);
        r.limit = "the module's p99 " + Duration(module.P99());
        r.ratio = "p99 " + Difference(service.P99() - module.P99()) + " beyond the module's, median " +
                  Difference(service.Median() - module.Median());
        if (pages == 1) {
            const double goal = module.P99() + 5e6;
            r.goal = "p99 <= the module's + 5 ms: " + bench::Verdict(service.P99() <= goal, service.P99() / goal);
        }
        bench::Print(r);
    }
}

// With --idle-marks, "# begin LABEL" and "# end LABEL" around a window, so
// that a script can count the CPU time of the threads and of the wineserver
// on Linux's own, finer clock.
void Mark(const char *edge, const std::string &label) {
    if (!g_options.idleMarks) return;
    std::printf("# %s %s\n", edge, label.c_str());
    std::fflush(stdout);
}

// Wine counts process CPU time in 10 ms ticks: longer windows there.
double IdleWindowNs() { return g_options.quick ? 0.2e9 : kNative ? 4e9 : 10e9; }

// One window of process CPU time, scaled to a minute, with its marks.
double CpuPerMinuteNs(const std::string &label) {
    Mark("begin", label);
    const long long cpu = benchplat::ProcessCpuNs();
    const auto start = std::chrono::steady_clock::now();
    bench::SleepNs(IdleWindowNs());
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double perMinute = static_cast<double>(benchplat::ProcessCpuNs() - cpu) / wall * 60e9;
    Mark("end", label);
    return perMinute;
}

void PrintIdle(const std::string &label, const std::vector<double> &perMinute) {
    Row r{kTarget, label};
    r.n = std::to_string(perMinute.size()) + " x " + Duration(IdleWindowNs()) + ", scaled to 1 min";
    const double median = bench::Quantile(perMinute, 0.5);
    r.median = Duration(median) + " (" + Number(median / 60e9 * 100, "%.3f") + " %)";
    r.p99 = Duration(bench::Quantile(perMinute, 0.99));
    r.max = Duration(bench::Quantile(perMinute, 1.0));
    bench::Print(r);
}

// The module alone and the service with its pages in turn, window by
// window, so that what else the machine does falls on both alike.
void RunIdle() {
    bench::PrintSection(kTarget, "The reader service's idle cost (process CPU time per minute of wall time, no card)");
    std::vector<double> module, service;
    const std::string moduleLabel = "the module alone, both workers running";
    const int pages = g_options.quick ? 2 : 10;
    const std::string serviceLabel = "the service, both workers running, " + PageCount(pages) + " connected";
    const int rounds = g_options.quick ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
        if (InitReader() == 0 && ReaderStart(OnCard, nullptr) == 0 && DiscernIdCard(OnIdCard, nullptr) == 0) {
            bench::SleepNs(0.3e9);
            module.push_back(CpuPerMinuteNs(moduleLabel));
        } else {
            g_failed = true;
        }
        DeinitReader();
        sim_reset();
        sim_trace_enable(0);
        ServiceWithPages sp(pages);
        if (!sp.ok) {
            g_failed = true;
            return;
        }
        bench::SleepNs(0.3e9);
        service.push_back(CpuPerMinuteNs(serviceLabel));
    }
    PrintIdle(moduleLabel, module);
    PrintIdle(serviceLabel, service);
    Row r{kTarget, "the service against the module alone (process CPU time)"};
    const double moduleMedian = bench::Quantile(module, 0.5);
    if (moduleMedian > 0) {
        const double ratio = bench::Quantile(service, 0.5) / moduleMedian;
        r.ratio = Number(ratio, "%.2f") + "x the module (medians)";
        r.goal = "<= 1.2x: " + bench::Verdict(ratio <= 1.2, ratio / 1.2);
    } else {
        r.ratio = "the module's cost is below the clock's resolution";
    }
    bench::Print(r);
    if (g_options.idleMarks) {
        std::printf("# ratio %s|%s|1.2\n", serviceLabel.c_str(), moduleLabel.c_str());
        std::fflush(stdout);
    }
}

void RunFloorSizes() {
    bench::PrintSection(kTarget, "Floors beside the identity card: a bare echo of a message of its size");
    // An identity card's message with the typical photo as base64 PNG.
    const std::size_t idCardBytes = 52 * 1024;
    bench::Print(SeriesRow("floor: " + FloorLabel(1, idCardBytes), Echo(1, idCardBytes, g_options.quick ? 5 : 200)));
}

}  // namespace

int main(int argc, char **argv) {
    g_options = bench::ParseOptions(argc, argv);
    if (g_options.header) bench::PrintHeader();
    sim_reset();
    sim_trace_enable(0);
    kx_sim_set_log_capacity(1000);
    std::mt19937 random(20261226);
    if (g_options.Runs("events")) RunCardEvents(random);
    if (g_options.Runs("idcard")) RunIdentityCards(random);
    if (g_options.Runs("floor")) RunFloorSizes();
    if (g_options.Runs("idle")) RunIdle();
    return g_failed ? 1 : 0;
}
