#include "reader_hub.h"

#include <utility>

#include "cp936.h"

namespace hub {
namespace {

// A text query's answer in UTF-8; empty optional when the module gives none.
template <class Query>
std::optional<std::string> Ask(Query query) {
    std::string bytes;
    if (!host::AskBytes(query, bytes)) return std::nullopt;
    return cp936::ToUtf8(bytes);
}

const char kNoScenarioPlayer[] = "with --scenario the SDK beside the module must be the simulated reader";

}  // namespace

ReaderHub::ReaderHub(HubOptions options, Listener &listener)
    : m_options(std::move(options)), m_listener(listener), m_libs(m_options.module), m_api(m_libs.Api()) {}

ReaderHub::~ReaderHub() { Close(); }

bool ReaderHub::Open(std::string &problem) {
    if (!m_options.scenario.empty()) {
        if (!m_libs.LoadSimulator(kNoScenarioPlayer, problem) || !m_libs.LoadScenario(m_options.scenario, problem)) {
            return false;
        }
    }
    if (!m_libs.LoadModule(problem)) return false;
    m_delivery = std::thread(&ReaderHub::DeliveryLoop, this);
    m_control = std::thread(&ReaderHub::ControlLoop, this);
    return true;
}

void ReaderHub::Close() {
    if (m_control.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_controlMutex);
            m_closing = true;
        }
        m_controlWake.notify_all();
        m_control.join();
    }
    if (m_delivery.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_deliveryMutex);
            m_deliveryEnd = true;
        }
        m_deliveryWake.notify_all();
        m_delivery.join();
    }
}

void ReaderHub::Want(Worker worker, bool on) {
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        int &count = m_wanted[static_cast<int>(worker)];
        count += on ? 1 : (count > 0 ? -1 : 0);
        // An empty task: the control thread reconciles after each task, with
        // the counts as they are then, so that one waiting at the end serves
        // any number of changes (a page that starts and stops in a loop
        // queues no work for each).
        if (m_tasks.empty() || m_tasks.back()) m_tasks.emplace_back();
    }
    m_controlWake.notify_all();
}

void ReaderHub::Read(std::function<void(const ReadResult &)> done) {
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        m_tasks.emplace_back([this, done = std::move(done)] { RunRead(done); });
    }
    m_controlWake.notify_all();
}

Status ReaderHub::CurrentStatus() const {
    std::lock_guard<std::mutex> lock(m_controlMutex);
    return m_status;
}

// ---- The module's callbacks: take the data now, queue it, return ----

int READER_CALL ReaderHub::OnCard(int event, int value, void *user) {
    (void)value;
    auto *self = static_cast<ReaderHub *>(user);
    if (auto card = self->TakeCard(event)) self->Deliver(std::move(card));
    return 0;
}

int READER_CALL ReaderHub::OnIdCard(int event, void *user) {
    auto *self = static_cast<ReaderHub *>(user);
    if (event == IDCARD_EVENT_READ) self->Deliver(self->TakeIdCard());
    return 0;
}

std::shared_ptr<CardEvent> ReaderHub::TakeCard(int event) const {
    auto card = std::make_shared<CardEvent>();
    card->seenNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_epoch)
                       .count();
    std::optional<std::string> id;
    switch (event) {
    case CARD_EVENT_CPU:
        card->kind = Kind::Cpu;
        id = Ask(m_api.getCpuId);
        // Asked inside the callback: the card that raised it is still the
        // one in the slot the module found last.
        card->creditCardNumber = Ask(m_api.getCpuCreditCardNumber);
        break;
    case CARD_EVENT_MEMORY:
        card->kind = Kind::Memory;
        id = Ask(m_api.getMemoryId);
        break;
    case CARD_EVENT_M1:
        card->kind = Kind::M1;
        id = Ask(m_api.getM1Id);
        break;
    case CARD_EVENT_MAG:
        card->kind = Kind::Mag;
        id = Ask(m_api.getMagCardNumber);
        break;
    default:
        return nullptr;  // no event this kit knows
    }
    card->id = id.value_or(std::string());
    return card;
}

std::shared_ptr<CardEvent> ReaderHub::TakeIdCard() const {
    auto card = std::make_shared<CardEvent>();
    card->kind = Kind::IdCard;
    card->seenNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_epoch)
                       .count();
    for (int selector = IDCARD_NAME; selector <= IDCARD_END_DAY; ++selector) {
        card->fields[selector] = Ask([this, selector](char *b) { return m_api.getIdCardData(selector, b); });
    }
    if (ReaderBitmapHandle bitmap = m_api.getIdCardPhoto()) {
        auto pixels = std::make_shared<host::PhotoPixels>();
        std::string error;
        if (host::ReadPhoto(bitmap, *pixels, error)) card->photo = std::move(pixels);
        host::DeletePhoto(bitmap);
    }
    return card;
}

void ReaderHub::Deliver(std::shared_ptr<CardEvent> event) {
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        if (m_deliveries.size() >= m_options.queueLimit) {
            ++m_lost;  // the newest goes, so that what arrives stays in order
            return;
        }
        event->sequence = m_nextSequence++;
        m_deliveries.push_back(Delivery{std::move(event), Status{}});
    }
    m_deliveryWake.notify_one();
}

void ReaderHub::DeliveryLoop() {
    std::unique_lock<std::mutex> lock(m_deliveryMutex);
    for (;;) {
        m_deliveryWake.wait(lock, [this] { return m_deliveryEnd || !m_deliveries.empty(); });
        if (m_deliveries.empty()) return;  // the end, with everything delivered
        Delivery next = std::move(m_deliveries.front());
        m_deliveries.pop_front();
        const std::uint64_t lost = m_lost;
        lock.unlock();
        if (next.event) {
            m_listener.OnEvent(next.event);
        } else {
            next.status.lost = lost;
            m_listener.OnStatus(next.status);
        }
        lock.lock();
    }
}

// ---- The control thread ----

void ReaderHub::ControlLoop() {
    std::unique_lock<std::mutex> lock(m_controlMutex);
    for (;;) {
        const bool wanted = m_wanted[0] > 0 || m_wanted[1] > 0;
        // While the reader is wanted but closed (or a worker will not start),
        // try again now and then: a reader plugged in later is found.
        const bool retry = wanted && (!m_open || !m_problem.empty());
        if (retry) {
            m_controlWake.wait_for(lock, m_options.retry, [this] { return m_closing || !m_tasks.empty(); });
        } else {
            m_controlWake.wait(lock, [this] { return m_closing || !m_tasks.empty(); });
        }
        if (m_closing) break;
        std::deque<std::function<void()>> tasks;
        tasks.swap(m_tasks);
        lock.unlock();
        // Each request sees what the ones before it asked for: a page that
        // stops discern and then reads finds discern stopped.
        for (auto &task : tasks) {
            if (task) task();
            Reconcile();
        }
        if (tasks.empty()) Reconcile();  // the retry
        lock.lock();
    }
    lock.unlock();
    StopEverything();
}

void ReaderHub::Reconcile() {
    int wantCards, wantIdCards;
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        wantCards = m_wanted[static_cast<int>(Worker::Cards)];
        wantIdCards = m_wanted[static_cast<int>(Worker::IdCards)];
    }
    std::string problem;
    const bool wasRunning = m_polling || m_discern;
    if ((wantCards > 0 || wantIdCards > 0) && !m_open) {
        m_open = m_libs.InitReader(problem);
    }
    if (m_open) {
        if (wantCards > 0 && !m_polling) {
            m_polling = m_api.readerStart(&ReaderHub::OnCard, this) == 0;
            if (!m_polling) problem = "the module would not start card polling";
        } else if (wantCards == 0 && m_polling) {
            m_api.readerStop();
            m_polling = false;
        }
        if (wantIdCards > 0 && !m_discern) {
            m_discern = m_api.discernIdCard(&ReaderHub::OnIdCard, this) == 0;
            if (!m_discern && problem.empty()) problem = "the module would not start identity discern";
        } else if (wantIdCards == 0 && m_discern) {
            m_api.stopIdCardDiscern();
            m_discern = false;
        }
    }
    if (!wasRunning && (m_polling || m_discern)) PlayScenario();
    m_problem = problem;
    Status status;
    status.readerOpen = m_open;
    status.polling = m_polling;
    status.discern = m_discern;
    status.problem = problem;
    PublishStatus(status);
}

void ReaderHub::PublishStatus(Status status) {
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        if (m_status.readerOpen == status.readerOpen && m_status.polling == status.polling &&
            m_status.discern == status.discern && m_status.problem == status.problem) {
            return;  // nothing changed
        }
        m_status = status;
    }
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        m_deliveries.push_back(Delivery{nullptr, status});
    }
    m_deliveryWake.notify_one();
}

void ReaderHub::RunRead(const std::function<void(const ReadResult &)> &done) {
    ReadResult result;
    std::string problem;
    if (!m_open) m_open = m_libs.InitReader(problem);
    if (!m_open) {
        result.error = ReadError::ReaderUnavailable;
    } else if (m_discern) {
        // The module reads once only while discern is off, and stopping it
        // for one page would report the card again to every other.
        result.error = ReadError::DiscernRunning;
    } else {
        PlayScenario();
        if (m_api.readIdCard() == 0) {
            result.card = TakeIdCard();
        } else {
            result.error = ReadError::NoCard;
        }
    }
    done(result);
}

// The simulated reader's scenario plays from its top when the reader comes
// into use (a worker starts from none running, or a read) and none plays.
void ReaderHub::PlayScenario() {
    if (m_options.scenario.empty()) return;
    if (m_libs.Sim().wait(0) == 1) m_libs.Sim().start();
}

void ReaderHub::StopEverything() {
    if (!m_options.scenario.empty()) m_libs.Sim().stop();
    if (m_discern) m_api.stopIdCardDiscern();
    if (m_polling) m_api.readerStop();
    m_discern = m_polling = false;
    if (m_open) m_api.deinitReader();
    m_open = false;
}

}  // namespace hub
