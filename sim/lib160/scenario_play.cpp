// The scenario player: the control API's scenario functions and the thread
// that plays a loaded timeline through the card functions of the simulator.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
void PresentIdCard(const Action &a) {
    IdCard card;
    card.present = true;
    for (size_t i = 0; i < a.fields.size(); ++i) {
        card.fields[i].readable = a.fields[i].given;
        card.fields[i].bytes.assign(a.fields[i].bytes.begin(), a.fields[i].bytes.end());
    }
    card.hasPhoto = a.hasPhoto;
    card.photo = a.photo;
    SimState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.id = std::move(card);
    s.firstSeen[SIM_KIND_ID] = 0;
}

const unsigned char *DataOf(const std::vector<unsigned char> &bytes) {
    return bytes.empty() ? nullptr : bytes.data();
}

void Perform(const Action &a) {
    switch (a.kind) {
    case Kind::Wait:
        break;
    case Kind::PresentCpu:
        // The number first: a host asks for it as soon as the card shows.
        sim_cpu_set_credit_number(a.slot, a.hasCredit ? a.credit.c_str() : nullptr);
        sim_cpu_insert(a.slot, a.bytes.data(), static_cast<int>(a.bytes.size()));
        break;
    case Kind::RemoveCpu:
        sim_cpu_remove(a.slot);
        break;
    case Kind::PresentMemory:
        sim_memory_insert(a.bytes.data());
        break;
    case Kind::RemoveMemory:
        sim_memory_remove();
        break;
    case Kind::PresentM1:
        sim_m1_present(a.bytes.data());
        break;
    case Kind::RemoveM1:
        sim_m1_remove();
        break;
    case Kind::Swipe:
        sim_mag_swipe(DataOf(a.tracks[0]), static_cast<int>(a.tracks[0].size()), DataOf(a.tracks[1]),
                      static_cast<int>(a.tracks[1].size()), DataOf(a.tracks[2]),
                      static_cast<int>(a.tracks[2].size()));
        break;
    case Kind::SwipeUnreadable:
        sim_mag_swipe_unreadable();
        break;
    case Kind::PresentId:
        PresentIdCard(a);
        break;
    case Kind::RemoveId:
        sim_id_remove();
        break;
    case Kind::Fail:
        sim_fail(a.call, a.failMode, a.count);
        break;
    case Kind::Delay:
        sim_set_entry_delay_us(a.call, static_cast<int>(a.delayUs), a.count);
        break;
    }
}

// The loaded scenario and the thread playing it. m_mutex guards every member
// but m_thread, which only the control calls touch (start, stop); those are
// serialised by m_control.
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
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loaded = std::move(scenario);
        m_hasLoaded = true;
    }

    bool Info(int &actions, long long &durationUs) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_hasLoaded) return false;
        actions = static_cast<int>(m_loaded.actions.size());
        durationUs = m_loaded.durationUs;
        return true;
    }

    bool Start() {
        std::lock_guard<std::mutex> control(m_control);
        Scenario copy;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_hasLoaded || m_playing) return false;
            copy = m_loaded;
            m_playing = true;
            m_stop = false;
        }
        if (m_thread.joinable()) m_thread.join();  // one that ended by itself
        try {
            m_thread = std::thread([this, copy = std::move(copy)] { Play(copy); });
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
                m_changed.wait_for(lock, std::chrono::microseconds(a.waitUs), [this] { return m_stop; });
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
    Scenario m_loaded;
    bool m_hasLoaded = false;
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

int LoadParsed(const std::string &name, const std::string &text, const std::string &folder, char *error,
               int size) {
    Scenario scenario;
    std::string message;
    if (!Parse(name, text, folder, scenario, message)) {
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string(kScenarioVariable) + ": " + path + ": cannot read the scenario file";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Scenario scenario;
    if (!Parse(path, text, FolderOf(path), scenario, error)) {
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        sim::scenario::CopyError(std::string(path) + ": cannot read the scenario file", error, size);
        return -1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return sim::scenario::LoadParsed(path, text, sim::scenario::FolderOf(path), error, size);
}

SIM_API int sim_scenario_load_text(const char *name, const char *text, char *error, int size) {
    if (text == nullptr) {
        sim::scenario::CopyError("no scenario text given", error, size);
        return -1;
    }
    return sim::scenario::LoadParsed(name != nullptr ? name : "scenario", text, "", error, size);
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
