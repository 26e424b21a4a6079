// Cards on the simulated reader for the benchmarks: each kind with a fresh
// identifier per serial number, the portrait photo file, and a churn that
// changes every card every few milliseconds.
#ifndef READER_DRAVIK_BENCH_SIM_CARDS_H
#define READER_DRAVIK_BENCH_SIM_CARDS_H

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "lib160_sim.h"
#include "portrait.h"

namespace bench {
namespace cards {

inline std::string PortraitFile(int width, int height) {
    const std::string path = "bench_portrait_" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
    if (!WritePortraitBmp(path, width, height)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return path;
}

inline void PresentIdCard(int serial, const std::string &photo) {
    char idCode[32];
    std::snprintf(idCode, sizeof idCode, "1101011987%08d", serial % 100000000);
    const char *const fields[9] = {"ZHANG SAN", "1",    "01",       "19870105", "No. 5 Road 12",
                                   idCode,      "Police", "20150105", "20350105"};
    sim_id_present(fields, photo.empty() ? nullptr : photo.c_str());
}

inline void Serial(int serial, unsigned char *bytes, int length) {
    for (int i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(serial >> (8 * (length - 1 - i)));
    bytes[0] ^= 0xA5;  // never all zero
}

inline void PresentCpu(int slot, int serial) {
    unsigned char id[8];
    Serial(serial, id, sizeof id);
    sim_cpu_insert(slot, id, sizeof id);
}

inline void PresentMemory(int serial) {
    unsigned char id[6];
    Serial(serial, id, sizeof id);
    sim_memory_insert(id);
}

inline void PresentM1(int serial) {
    unsigned char id[4];
    Serial(serial, id, sizeof id);
    sim_m1_present(id);
}

inline void SwipeCard() {
    static const char t1[] = "%B6222020000000000^ZHANG/SAN^2512101?";
    static const char t2[] = ";6222020000000000=2512101000000?";
    static const char t3[] = ";996222020000000000=156?";
    sim_mag_swipe(reinterpret_cast<const unsigned char *>(t1), sizeof t1 - 1,
                  reinterpret_cast<const unsigned char *>(t2), sizeof t2 - 1,
                  reinterpret_cast<const unsigned char *>(t3), sizeof t3 - 1);
}

inline void PresentEverything(int serial, const std::string &photo) {
    PresentCpu(0, serial);
    PresentCpu(5, serial);
    PresentMemory(serial);
    PresentM1(serial);
    if (sim_mag_pending() < 2) SwipeCard();  // the poll worker reads one a cycle
    PresentIdCard(serial, photo);
}

// Changes every card every few milliseconds, so that each poll cycle stores
// new identifiers and raises events, and each discern cycle reads a new card.
class Churn {
public:
    explicit Churn(std::string photo) : m_photo(std::move(photo)), m_thread([this] { Run(); }) {}
    ~Churn() {
        m_stop.store(true);
        m_thread.join();
    }

private:
    void Run() {
        for (int serial = 0; !m_stop.load(); ++serial) {
            PresentEverything(serial, m_photo);
            sim_cpu_set_credit_number(0, "6222020000000000");
            sim_cpu_set_credit_number(5, "6222020000000005");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string m_photo;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace cards
}  // namespace bench

#endif
