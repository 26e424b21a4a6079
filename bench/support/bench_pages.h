// Pages for the benchmarks of the reader service: WebSocket clients over
// the loopback interface, on threads of their own, each noting when every
// message reached its handler. Built on Boost.Beast, as the service is.
#ifndef READER_DRAVIK_BENCH_PAGES_H
#define READER_DRAVIK_BENCH_PAGES_H

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

// A message as a page's handler got it.
struct Received {
    long long ns = 0;   // the clock given to Pages, at the handler's entry
    std::size_t size = 0;
    std::string tail;   // its last bytes: "type" is the last key of every message
};

class Pages {
public:
    // now: the clock the handlers stamp with (the simulator's, in one process).
    explicit Pages(long long (*now)());
    ~Pages();  // cuts every connection and joins the threads
    Pages(const Pages &) = delete;
    Pages &operator=(const Pages &) = delete;

    // Connects count pages to ws://127.0.0.1:port/ with this Origin, spread
    // over `threads` threads (a browser's tabs do not share one); false with
    // the reason when one does not connect.
    bool Connect(int port, int count, const std::string &origin, int threads, std::string &error);
    int Size() const { return static_cast<int>(m_pages.size()); }

    // Queues a text message on page's connection; from any thread.
    void Send(int page, std::shared_ptr<const std::string> text);

    // How many messages page got so far, and one of them.
    std::size_t Count(int page) const;
    Received Get(int page, std::size_t index) const;
    // Waits until every page got a message after its first `from[i]` whose
    // tail holds `mark`; the index of that message per page, or an empty
    // vector after timeoutMs.
    std::vector<std::size_t> WaitForEach(const std::vector<std::size_t> &from, const std::string &mark, int timeoutMs);
    std::vector<std::size_t> Counts() const;

    struct Page;
    struct Loop;

private:
    void Arrived(std::size_t page, Received message);
    bool Matches(std::size_t page, std::size_t index);

    long long (*const m_now)();
    std::vector<std::unique_ptr<Loop>> m_loops;
    std::vector<std::unique_ptr<Page>> m_pages;
    mutable std::mutex m_mutex;  // guards every page's messages and the wait below
    std::condition_variable m_arrived;
    // The wait in progress: pages still without a message holding m_mark
    // at or after m_from; the index of the one found, per page.
    std::string m_mark;
    std::vector<std::size_t> m_from, m_found;
    int m_pending = 0;
};

}  // namespace bench

#endif
