// The service's log file: one line per start, stop, connection and refusal,
// rotated by size. It never holds what a card carries (names, numbers,
// identifiers, photos): callers write kinds and counts only.
#ifndef READER_SERVICE_LOG_H
#define READER_SERVICE_LOG_H

#include <cstdio>
#include <mutex>
#include <string>

#include "service_config.h"

namespace service {

class ServiceLog {
public:
    ServiceLog() = default;
    ~ServiceLog();
    ServiceLog(const ServiceLog &) = delete;
    ServiceLog &operator=(const ServiceLog &) = delete;

    // Opens (appends to) the file; false with the reason. echo: every line
    // to stderr as well (the console program).
    bool Open(const std::string &path, const LogSettings &settings, bool echo, std::string &error);
    // One line, with the date and time; from any thread.
    void Write(const std::string &line);

private:
    void RotateLocked();

    std::mutex m_mutex;  // guards everything below; held only for one line
    std::FILE *m_file = nullptr;
    std::string m_path;
    LogSettings m_settings;
    bool m_echo = false;
    std::size_t m_size = 0;
};

}  // namespace service

#endif
