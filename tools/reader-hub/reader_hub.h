// ReaderHub: the core that hosts the 32-bit module for the fronts. It loads
// the module from its folder through the public interface, opens the reader,
// runs card polling and identity discern while some front wants them, takes
// each event's data inside the module's callback and hands it on through a
// queue, so that no front ever holds up the module's workers.
//
// Threads: the module's two workers (callbacks: take the data, queue it);
// the control thread (InitReader, starts, stops, reads, a retry every few
// seconds while the reader is wanted but will not open); the delivery thread
// (calls the Listener). Front calls only queue work for the control thread.
#ifndef READER_HUB_READER_HUB_H
#define READER_HUB_READER_HUB_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "event_source.h"
#include "reader_libraries.h"

namespace hub {

struct HubOptions {
    std::string module;    // empty: the module beside this program
    // Non-empty: the simulated reader plays this file when the reader comes
    // into use (a worker starts from none running, or a read) and none plays.
    std::string scenario;
    std::chrono::milliseconds retry{2000};  // InitReader again while wanted
    std::size_t queueLimit = 4096;          // events waiting for delivery
};

class ReaderHub final : public EventSource {
public:
    // listener must outlive the hub.
    ReaderHub(HubOptions options, Listener &listener);
    ~ReaderHub() override;  // Close()
    ReaderHub(const ReaderHub &) = delete;
    ReaderHub &operator=(const ReaderHub &) = delete;

    // Loads the module (and, with a scenario, the simulated reader) and
    // starts the threads; false with the reason when a library or the
    // scenario does not load. The reader itself opens on the control thread,
    // and again later when it fails now.
    bool Open(std::string &problem);
    // Stops both workers, closes the reader and joins the threads; what was
    // queued for the listener is delivered first. Never call it from a
    // Listener callback.
    void Close();

    void Want(Worker worker, bool on) override;
    void Read(std::function<void(const ReadResult &)> done) override;
    Status CurrentStatus() const override;

private:
    struct Delivery {
        EventPtr event;  // or, when null, a status
        Status status;
    };

    static int READER_CALL OnCard(int event, int value, void *user);
    static int READER_CALL OnIdCard(int event, void *user);
    std::shared_ptr<CardEvent> TakeCard(int event) const;
    std::shared_ptr<CardEvent> TakeIdCard() const;
    void Deliver(std::shared_ptr<CardEvent> event);

    void ControlLoop();
    void Reconcile();  // makes the reader and the workers what is wanted
    void RunRead(const std::function<void(const ReadResult &)> &done);
    void PlayScenario();
    void PublishStatus(Status status);
    void DeliveryLoop();
    void StopEverything();

    const HubOptions m_options;
    Listener &m_listener;
    host::ReaderLibraries m_libs;
    const host::ReaderApi &m_api;
    const std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();

    // Control: what the fronts want and the work they queued.
    mutable std::mutex m_controlMutex;  // guards the members up to m_status
    std::condition_variable m_controlWake;
    std::deque<std::function<void()>> m_tasks;
    int m_wanted[2] = {0, 0};  // by Worker
    bool m_closing = false;
    Status m_status;  // what the control thread made it; copied for CurrentStatus

    // Owned by the control thread alone.
    bool m_open = false, m_polling = false, m_discern = false;
    std::string m_problem;

    // Delivery: events from the callbacks, statuses from the control thread.
    std::mutex m_deliveryMutex;  // guards up to m_lost; never held across a callback of either side
    std::condition_variable m_deliveryWake;
    std::deque<Delivery> m_deliveries;
    std::uint64_t m_nextSequence = 1;
    std::uint64_t m_lost = 0;
    bool m_deliveryEnd = false;

    std::thread m_control, m_delivery;
};

}  // namespace hub

#endif
