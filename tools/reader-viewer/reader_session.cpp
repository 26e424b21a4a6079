#include "reader_session.h"

#include "file_paths.h"
#include "windows_text.h"

namespace viewer {
namespace {

// Events waiting for the UI thread; past this the oldest go, so that a UI
// thread held up (a modal dialog, a slow machine) cannot make the queue grow
// without bound.
constexpr size_t kMaxPending = 500;

}  // namespace

bool ReaderSession::Open(const SessionOptions &options, std::string &problem) {
    m_options = options;
    m_libs = std::make_unique<host::ReaderLibraries>(options.module, options.simulator);
    m_api = &m_libs->Api();
    // The module first: whether it loads does not depend on the SDK, and the
    // status then tells a missing module from a missing SDK.
    if (!options.hardware) m_libs->PreferKitSimulator();
    const char kOtherReaders[] = "for a real reader run with --hardware, behind the SDK spy with --simulator";
    m_failedStep = !m_libs->LoadModule(problem)                                            ? OpenStep::kModule
                   : !options.hardware && !m_libs->LoadSimulator(kOtherReaders, problem)   ? OpenStep::kSimulator
                   : !options.hardware && !m_libs->LoadScenario(options.scenario, problem) ? OpenStep::kScenario
                   : !m_libs->InitReader(problem)                                          ? OpenStep::kDevice
                                                                                           : OpenStep::kNone;
    m_open = m_failedStep == OpenStep::kNone;
    return m_open;
}

bool ReaderSession::StartScenario() {
    if (m_options.hardware || !m_open || m_scenarioStarted) return false;
    m_scenarioStarted = m_libs->Sim().start() == 0;
    return m_scenarioStarted;
}

SessionStatus ReaderSession::Status() const {
    SessionStatus s;
    s.moduleLoaded = m_api != nullptr && m_api->initReader != nullptr;
    s.sdkFound = m_libs && toolplat::FileExists(m_libs->SdkPath());
    s.deviceOpen = m_open;
    s.failedStep = m_failedStep;
    s.answering = m_open ? m_answering : Answering::kUnknown;
    s.polling = m_polling;
    s.discern = m_discern;
    s.simulated = !m_options.hardware;
    s.scenarioPlaying = m_scenarioStarted && m_libs->Sim().wait(0) == 0;
    return s;
}

void ReaderSession::SampleAnswers() {
    if (!m_open || m_options.hardware) return;
    const host::SimApi &sim = m_libs->Sim();
    Sample now;
    now.injected = sim.failuresInjected();
    for (int call = 0; call < SIM_CALL_COUNT; ++call) now.calls += sim.callCount(call);
    if (m_sampleCount == kSamples) {
        const Sample &oldest = m_samples[0];
        const long long calls = now.calls - oldest.calls, injected = now.injected - oldest.injected;
        // No call in the window tells nothing: the judgement stays. The two
        // counters are read one after the other, so injected may run ahead.
        if (calls > 0) m_answering = injected >= calls ? Answering::kNo : Answering::kYes;
        for (int i = 1; i < kSamples; ++i) m_samples[i - 1] = m_samples[i];
        --m_sampleCount;
    }
    m_samples[m_sampleCount++] = now;
}

std::string ReaderSession::ModulePath() const {
    return m_libs ? host::PathToUtf8(m_libs->ModulePath()) : "";
}

std::string ReaderSession::SdkPath() const {
    return m_libs ? host::PathToUtf8(m_libs->SdkPath()) : "";
}

std::string ReaderSession::ScenarioName() const {
    return host::PathToUtf8(m_options.scenario);
}

int ReaderSession::ScenarioActions() const {
    return m_libs && m_libs->Sim().actions ? m_libs->Sim().actions() : 0;
}

bool ReaderSession::StartPolling() {
    if (!m_open || m_polling) return false;
    m_polling = m_api->readerStart(&ReaderSession::OnCard, this) == 0;
    return m_polling;
}

bool ReaderSession::StopPolling() {
    if (!m_polling) return false;
    m_polling = false;
    return m_api->readerStop() == 0;
}

bool ReaderSession::StartDiscern() {
    if (!m_open || m_discern) return false;
    m_discern = m_api->discernIdCard(&ReaderSession::OnIdCard, this) == 0;
    return m_discern;
}

bool ReaderSession::StopDiscern() {
    if (!m_discern) return false;
    m_discern = false;
    return m_api->stopIdCardDiscern() == 0;
}

std::shared_ptr<IdCard> ReaderSession::ReadOnce() {
    if (!m_open || m_discern || m_api->readIdCard() != 0) return nullptr;
    return AskIdCard(*m_api);
}

std::deque<CardEvent> ReaderSession::TakeEvents() {
    std::deque<CardEvent> taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    taken.swap(m_pending);
    m_posted = false;
    return taken;
}

bool ReaderSession::StopAll() {
    if (m_scenarioStarted) m_libs->Sim().stop();
    bool clean = true;
    if (m_discern) clean &= StopDiscern();
    if (m_polling) clean &= StopPolling();
    return clean;
}

bool ReaderSession::TryClose() {
    if (!m_open) return true;
    if (m_api->deinitReader() != 0) return false;
    m_open = false;
    return true;
}

// On a worker's thread: the module's answers are asked for here, where they
// cannot change; the window hears of them through a posted message only.
void ReaderSession::Deliver(CardEvent event) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(std::move(event));
        if (m_pending.size() > kMaxPending) m_pending.pop_front();
        post = !m_posted;
        m_posted = true;
    }
    if (post && !PostMessageW(m_window, m_message, 0, 0)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted = false;  // the next event tries again
    }
    if (m_options.slowCallbackMs > 0) Sleep(static_cast<DWORD>(m_options.slowCallbackMs));
}

int READER_CALL ReaderSession::OnCard(int event, int value, void *user) {
    (void)value;
    auto *session = static_cast<ReaderSession *>(user);
    session->Deliver(AskCardEvent(*session->m_api, event));
    return 0;
}

int READER_CALL ReaderSession::OnIdCard(int event, void *user) {
    auto *session = static_cast<ReaderSession *>(user);
    CardEvent e;
    e.kind = event == IDCARD_EVENT_READ ? CardKind::IdCard : CardKind::Unknown;
    e.code = event;
    GetLocalTime(&e.time);
    if (event == IDCARD_EVENT_READ) e.idCard = AskIdCard(*session->m_api);
    session->Deliver(std::move(e));
    return 0;
}

}  // namespace viewer
