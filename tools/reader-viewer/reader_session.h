// The module as the viewer drives it: loaded from its folder the way a host
// loads it, the simulated reader playing a scenario (or a real reader), the
// two workers, and the callbacks, which never touch the window: they ask the
// module for the event's texts, queue them and post one message to the UI
// thread.
#ifndef READER_VIEWER_SESSION_H
#define READER_VIEWER_SESSION_H

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "reader_events.h"
#include "reader_libraries.h"

namespace viewer {

struct SessionOptions {
    bool hardware = false;
    std::string scenario;    // empty: the built-in demo (simulated reader only)
    std::string module;      // empty: the module beside this program
    std::string simulator;   // the simulated reader's library; empty: the SDK beside the module
    int slowCallbackMs = 0;  // each callback waits this long before it returns, as a slow host's would
};

// The step of Open that failed.
enum class OpenStep { kNone, kModule, kSimulator, kScenario, kDevice };

// Whether the device answers, as far as the viewer can tell: only the
// simulated reader says (by its counters); through the module's exports an
// idle reader and one that answers nothing look the same.
enum class Answering { kUnknown, kYes, kNo };

struct SessionStatus {
    bool moduleLoaded = false;
    bool sdkFound = false;
    bool deviceOpen = false;
    OpenStep failedStep = OpenStep::kNone;
    Answering answering = Answering::kUnknown;
    bool polling = false;
    bool discern = false;
    bool simulated = false;
    bool scenarioPlaying = false;
};

class ReaderSession {
public:
    // Callbacks post message (no parameters) to window when events wait.
    ReaderSession(HWND window, UINT message) : m_window(window), m_message(message) {}
    ReaderSession(const ReaderSession &) = delete;
    ReaderSession &operator=(const ReaderSession &) = delete;

    // Loads the module, then (simulated reader) the simulator and its
    // scenario, and opens the reader; false with what went wrong, in UTF-8,
    // and the step in Status().failedStep.
    bool Open(const SessionOptions &options, std::string &problem);
    // Starts the scenario (simulated reader only).
    bool StartScenario();
    SessionStatus Status() const;
    // Whether the simulated device answered the SDK calls made since the last
    // sample; the UI thread samples a few times a second.
    void SampleAnswers();
    // Where the module and the reader are, in UTF-8; empty for the built-in demo.
    std::string ModulePath() const;
    std::string SdkPath() const;
    std::string ScenarioName() const;
    int ScenarioActions() const;

    // The workers, from the UI thread only.
    bool StartPolling();
    bool StopPolling();
    bool StartDiscern();
    bool StopDiscern();
    // Reads the card on the reader once (discern must be stopped).
    std::shared_ptr<IdCard> ReadOnce();

    // The events queued since the last call, oldest first.
    std::deque<CardEvent> TakeEvents();

    // Closing: stops the scenario and both workers (false when a stop failed),
    // then TryClose until it gives true. TryClose is false while a worker is
    // still inside a callback; the UI thread retries after its messages ran.
    bool StopAll();
    bool TryClose();

private:
    static int READER_CALL OnCard(int event, int value, void *user);
    static int READER_CALL OnIdCard(int event, void *user);
    void Deliver(CardEvent event);

    const HWND m_window;
    const UINT m_message;
    SessionOptions m_options;
    std::unique_ptr<host::ReaderLibraries> m_libs;  // from Open on
    const host::ReaderApi *m_api = nullptr;         // m_libs's, for the callbacks
    bool m_open = false;                            // InitReader succeeded and DeinitReader has not
    bool m_polling = false;
    bool m_discern = false;
    bool m_scenarioStarted = false;
    OpenStep m_failedStep = OpenStep::kNone;

    // The simulated reader's counters at the last samples: calls made, and
    // those of them failed by an injected fault.
    struct Sample {
        long long calls = 0, injected = 0;
    };
    static constexpr int kSamples = 4;
    Sample m_samples[kSamples];
    int m_sampleCount = 0;
    Answering m_answering = Answering::kUnknown;

    // Guards m_pending and m_posted; held only to queue or take events,
    // never across a call into the module or a message post.
    std::mutex m_mutex;
    std::deque<CardEvent> m_pending;
    bool m_posted = false;  // a message is on its way for what is queued
};

}  // namespace viewer

#endif
