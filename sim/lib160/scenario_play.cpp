// The scenario player: the control API's scenario functions and the thread
// that plays a loaded timeline through the card functions of the simulator.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "lib160_sim.h"
#include "process_end.h"
#include "scenario.h"
#include "sim_state.h"

namespace sim {
namespace scenario {
namespace {

// An identity card with its photo in one step, so that no read sees the
// fields without the photo.
void PresentIdCard(const IdCardData &a) {
    IdCard card;
    card.present = true;
    for (size_t i = 0; i < a.fields.size(); ++i) {
        card.fields[i].readable = a.fields[i].given;
        card.fields[i].bytes.assign(a.fields[i].bytes.begin(), a.fields[i].bytes.end());
    }
    card.hasPhoto = a.photo != nullptr;
    if (a.photo) card.photo = *a.photo;
    SimState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.id = std::move(card);
    s.firstSeen[SIM_KIND_ID] = 0;
}

const unsigned char *Bytes(const std::string &bytes) {
    return bytes.empty() ? nullptr : reinterpret_cast<const unsigned char *>(bytes.data());
}

int Size(const std::string &bytes) { return static_cast<int>(bytes.size()); }

void Perform(const Action &a) {
    switch (a.kind) {
    case Kind::Wait:
        break;
    case Kind::PresentCpu: {
        const CpuCard &cpu = a.Card<CpuCard>();
        // The number first: a host asks for it as soon as the card shows.
        sim_cpu_set_credit_number(a.slot, cpu.hasCredit ? cpu.credit.c_str() : nullptr);
        sim_cpu_insert(a.slot, Bytes(cpu.id), Size(cpu.id));
        break;
    }
    case Kind::RemoveCpu:
        sim_cpu_remove(a.slot);
        break;
    case Kind::PresentMemory:
        sim_memory_insert(Bytes(a.Card<CardBytes>().bytes));
        break;
    case Kind::RemoveMemory:
        sim_memory_remove();
        break;
    case Kind::PresentM1:
        sim_m1_present(Bytes(a.Card<CardBytes>().bytes));
        break;
    case Kind::RemoveM1:
        sim_m1_remove();
        break;
    case Kind::Swipe: {
        const auto &t = a.Card<SwipeTracks>().tracks;
        sim_mag_swipe(Bytes(t[0]), Size(t[0]), Bytes(t[1]), Size(t[1]), Bytes(t[2]), Size(t[2]));
        break;
    }
    case Kind::SwipeUnreadable:
        sim_mag_swipe_unreadable();
        break;
    case Kind::PresentId:
        PresentIdCard(a.Card<IdCardData>());
        break;
    case Kind::RemoveId:
        sim_id_remove();
        break;
    case Kind::Fail:
        sim_fail(a.call, a.failMode, a.count);
        break;
    case Kind::Delay:
        sim_set_entry_delay_us(a.call, static_cast<int>(a.us), a.count);
        break;
    }
}

using Loaded = std::shared_ptr<const Scenario>;

// The loaded scenario and the thread playing it. m_mutex guards every member
// but m_thread, which only the control calls touch (start, stop); those are
// serialised by m_control. The thread plays the loaded scenario itself, not
// a copy: a load meanwhile replaces the pointer, and the one playing goes
// when the thread is done with it.
class Player {
public:
    ~Player() {
        // At a process end on Windows the player's thread is gone already,
        // maybe inside m_mutex: joining or locking would wait for ever. The
        // thread object is left to the process's end then.
        if (ProcessEnding()) {
            new std::thread(std::move(m_thread));
            return;
        }
        Stop();
    }

    void Load(Scenario scenario) {
        Loaded loaded = std::make_shared<const Scenario>(std::move(scenario));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loaded.swap(loaded);
    }  // the scenario before goes here, outside the lock

    bool Info(int &actions, long long &durationUs) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_loaded) return false;
        actions = static_cast<int>(m_loaded->actions.size());
        durationUs = m_loaded->durationUs;
        return true;
    }

    bool Start() {
        std::lock_guard<std::mutex> control(m_control);
        Loaded playing;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_loaded || m_playing) return false;
            playing = m_loaded;
            m_playing = true;
            m_stop = false;
        }
        if (m_thread.joinable()) m_thread.join();  // one that ended by itself
        try {
            m_thread = std::thread([this, playing] { Play(*playing); });
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_playing = false;
            return false;
        }
        return true;
    }

    // True when nothing plays (any more).
    bool Wait(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto ended = [this] { return !m_playing; };
        if (timeoutMs < 0) {
            m_changed.wait(lock, ended);
            return true;
        }
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
    }

    void Stop() {
        std::lock_guard<std::mutex> control(m_control);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    }

private:
    void Play(const Scenario &scenario) {
        for (const Action &a : scenario.actions) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (a.kind == Kind::Wait) {
                m_changed.wait_for(lock, std::chrono::microseconds(a.us), [this] { return m_stop; });
            }
            if (m_stop) break;
            lock.unlock();
            Perform(a);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_playing = false;
        }
        m_changed.notify_all();
    }

    std::mutex m_control;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Loaded m_loaded;
    bool m_playing = false;
    bool m_stop = false;
    std::thread m_thread;
};

Player &ThePlayer() {
    static Player player;
    return player;
}

void CopyError(const std::string &message, char *error, int size) {
    if (error == nullptr || size <= 0) return;
    const size_t n = std::min(message.size(), static_cast<size_t>(size - 1));
    std::memcpy(error, message.data(), n);
    error[n] = 0;
}

std::string FolderOf(const std::string &path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The control API's answer to a load: the parsed scenario becomes the one to
// play, or the one before stays and error gets why.
int Install(bool parsed, Scenario &scenario, const std::string &message, char *error, int size) {
    if (!parsed) {
        CopyError(message, error, size);
        return -1;
    }
    ThePlayer().Load(std::move(scenario));
    CopyError("", error, size);
    return 0;
}

// Set while the scenario loaded from the environment is the one to play.
std::atomic<bool> g_fromEnvironment{false};

}  // namespace

bool LoadFromEnvironment(std::string &error) {
    g_fromEnvironment = false;
    const char *path = std::getenv(kScenarioVariable);
    if (path == nullptr || *path == 0) return true;
    Scenario scenario;
    if (!ParseFile(path, FolderOf(path), scenario, error)) {
        error = std::string(kScenarioVariable) + ": " + error;
        return false;
    }
    ThePlayer().Stop();
    ThePlayer().Load(std::move(scenario));
    g_fromEnvironment = true;
    return true;
}

void StartFromEnvironment() {
    if (g_fromEnvironment) ThePlayer().Start();
}

void StopFromEnvironment() {
    if (g_fromEnvironment.exchange(false)) ThePlayer().Stop();
}

}  // namespace scenario
}  // namespace sim

using sim::scenario::ThePlayer;

extern "C" {

SIM_API int sim_scenario_load(const char *path, char *error, int size) {
    if (path == nullptr) {
        sim::scenario::CopyError("no scenario file named", error, size);
        return -1;
    }
    sim::scenario::Scenario scenario;
    std::string message;
    const bool parsed = sim::scenario::ParseFile(path, sim::scenario::FolderOf(path), scenario, message);
    return sim::scenario::Install(parsed, scenario, message, error, size);
}

SIM_API int sim_scenario_load_text(const char *name, const char *text, char *error, int size) {
    if (text == nullptr) {
        sim::scenario::CopyError("no scenario text given", error, size);
        return -1;
    }
    sim::scenario::Scenario scenario;
    std::string message;
    const bool parsed = sim::scenario::Parse(name != nullptr ? name : "scenario", text, "", scenario, message);
    return sim::scenario::Install(parsed, scenario, message, error, size);
}

SIM_API const char *sim_scenario_demo(void) { return sim::scenario::kDemoScenario; }

SIM_API int sim_scenario_actions(void) {
    int actions = 0;
    long long us = 0;
    return ThePlayer().Info(actions, us) ? actions : -1;
}

SIM_API long long sim_scenario_duration_ms(void) {
    int actions = 0;
    long long us = 0;
    return ThePlayer().Info(actions, us) ? us / 1000 : -1;
}

SIM_API int sim_scenario_start(void) { return ThePlayer().Start() ? 0 : -1; }

SIM_API int sim_scenario_wait(int timeout_ms) { return ThePlayer().Wait(timeout_ms) ? 1 : 0; }

SIM_API void sim_scenario_stop(void) { ThePlayer().Stop(); }

SIM_API int sim_portrait_write(const char *path, int style) {
    if (path == nullptr) return -1;
    const std::vector<unsigned char> bmp = sim::scenario::PortraitBmp(style);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    return out ? 0 : -1;
}

}  // extern "C"
