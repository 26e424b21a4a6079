#include "service_log.h"

#include <chrono>
#include <ctime>

namespace service {
namespace {

std::string Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &seconds);
#else
    localtime_r(&seconds, &t);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms));
    return text;
}

}  // namespace

ServiceLog::~ServiceLog() {
    if (m_file != nullptr) std::fclose(m_file);
}

bool ServiceLog::Open(const std::string &path, const LogSettings &settings, bool echo, std::string &error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
    m_settings = settings;
    m_echo = echo;
    m_file = std::fopen(path.c_str(), "ab");
    if (m_file == nullptr) {
        error = "cannot write the log file " + path;
        return false;
    }
    std::fseek(m_file, 0, SEEK_END);
    const long size = std::ftell(m_file);
    m_size = size > 0 ? static_cast<std::size_t>(size) : 0;
    return true;
}

void ServiceLog::Write(const std::string &line) {
    const std::string text = Now() + "  " + line + "\n";
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_echo) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    if (m_file == nullptr) return;
    if (m_size > 0 && m_size + text.size() > m_settings.maxBytes) RotateLocked();
    if (m_file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), m_file);
    std::fflush(m_file);
    m_size += text.size();
}

// file -> file.1 -> file.2 ... up to file.keep, the oldest dropped.
void ServiceLog::RotateLocked() {
    std::fclose(m_file);
    m_file = nullptr;
    const auto name = [this](int n) { return n == 0 ? m_path : m_path + "." + std::to_string(n); };
    std::remove(name(m_settings.keep).c_str());
    for (int n = m_settings.keep - 1; n >= 0; --n) std::rename(name(n).c_str(), name(n + 1).c_str());
    m_file = std::fopen(m_path.c_str(), "wb");
    m_size = 0;
}

}  // namespace service
