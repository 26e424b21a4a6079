#include "service_config.h"

#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace service {
namespace {

using nlohmann::json;

std::string Lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool AllDigits(const std::string &text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A host name of letters, digits, dots and hyphens, or an IPv6 address in brackets.
bool HostLooksRight(const std::string &host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (size_t i = 1; i + 1 < host.size(); ++i) {
            const char c = host[i];
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
    return true;
}

template <class Number>
bool TakeNumber(const json &value, const char *key, Number low, Number high, Number &out, std::string &error) {
    if (!value.is_number_integer()) {
        error = std::string("\"") + key + "\" must be a whole number";
        return false;
    }
    const long long n = value.get<long long>();
    if (n < static_cast<long long>(low) || n > static_cast<long long>(high)) {
        error = std::string("\"") + key + "\" must be from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    out = static_cast<Number>(n);
    return true;
}

bool TakeBool(const json &value, const char *key, bool &out, std::string &error) {
    if (!value.is_boolean()) {
        error = std::string("\"") + key + "\" must be true or false";
        return false;
    }
    out = value.get<bool>();
    return true;
}

bool TakeLog(const json &value, LogSettings &log, std::string &error) {
    if (!value.is_object()) {
        error = "\"log\" must be an object";
        return false;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == "file") {
            if (!it->is_string() || it->get<std::string>().empty()) {
                error = "\"log.file\" must be a file name";
                return false;
            }
            log.file = it->get<std::string>();
        } else if (it.key() == "maxBytes") {
            if (!TakeNumber<std::size_t>(*it, "log.maxBytes", 4096, 1024u * 1024 * 1024, log.maxBytes, error)) return false;
        } else if (it.key() == "keep") {
            if (!TakeNumber(*it, "log.keep", 1, 100, log.keep, error)) return false;
        } else {
            error = "\"log\" has no setting \"" + it.key() + "\"";
            return false;
        }
    }
    return true;
}

bool TakeOrigins(const json &value, std::vector<std::string> &origins, std::string &error) {
    if (!value.is_array()) {
        error = "\"allowedOrigins\" must be a list of origins";
        return false;
    }
    origins.clear();
    for (const json &entry : value) {
        std::string origin, why;
        if (!entry.is_string()) {
            error = "\"allowedOrigins\" holds something that is no text";
            return false;
        }
        if (!NormaliseOrigin(entry.get<std::string>(), origin, why)) {
            error = "\"allowedOrigins\": \"" + entry.get<std::string>() + "\" " + why;
            return false;
        }
        origins.push_back(origin);
    }
    return true;
}

}  // namespace

bool NormaliseOrigin(const std::string &origin, std::string &out, std::string &why) {
    if (origin == "null") {
        out = origin;
        return true;
    }
    if (origin.find('*') != std::string::npos) {
        why = "is a wildcard: name each origin that may use the reader";
        return false;
    }
    const size_t colon = origin.find("://");
    const std::string scheme = Lower(origin.substr(0, colon));
    if (colon == std::string::npos || (scheme != "http" && scheme != "https")) {
        why = "is no origin: write it as http://host or https://host, with :port when it has one";
        return false;
    }
    std::string rest = origin.substr(colon + 3);
    if (rest.find_first_of("/?#@ \\") != std::string::npos) {
        why = "is no origin: an origin has no path, query, user name or space (\"https://desk.example.org\")";
        return false;
    }
    std::string host = rest, port;
    const size_t lastColon = rest.rfind(':');
    if (lastColon != std::string::npos && (rest.front() != '[' || rest.find(']') < lastColon)) {
        host = rest.substr(0, lastColon);
        port = rest.substr(lastColon + 1);
        if (!AllDigits(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) {
            why = "has a port that is no port";
            return false;
        }
        port = std::to_string(std::stoi(port));  // no leading zeros
    }
    host = Lower(host);
    if (!HostLooksRight(host)) {
        why = "has a host name that is none";
        return false;
    }
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    out = scheme + "://" + host + (port.empty() ? "" : ":" + port);
    return true;
}

bool ParseConfig(const std::string &name, const std::string &text, Config &config, std::string &error) {
    json root;
    try {
        root = json::parse(text, nullptr, true, /*ignore_comments=*/true);
    } catch (const json::parse_error &e) {
        error = name + ": not a valid configuration file (" + e.what() + ")";
        return false;
    }
    if (!root.is_object()) {
        error = name + ": the settings must be one object, { ... }";
        return false;
    }
    Config c = config;
    std::string problem;
    bool ok = true;
    for (auto it = root.begin(); ok && it != root.end(); ++it) {
        const std::string &key = it.key();
        if (key == "port") {
            ok = TakeNumber(*it, "port", 1, 65535, c.port, problem);
        } else if (key == "allowedOrigins") {
            ok = TakeOrigins(*it, c.allowedOrigins, problem);
        } else if (key == "allowWithoutOrigin") {
            ok = TakeBool(*it, "allowWithoutOrigin", c.allowWithoutOrigin, problem);
        } else if (key == "maxPages") {
            ok = TakeNumber(*it, "maxPages", 1, 1000, c.maxPages, problem);
        } else if (key == "maxMessageBytes") {
            ok = TakeNumber<std::size_t>(*it, "maxMessageBytes", 256, 65536, c.maxMessageBytes, problem);
        } else if (key == "queueLimit") {
            ok = TakeNumber<std::size_t>(*it, "queueLimit", 8, 100000, c.queueLimit, problem);
        } else if (key == "photoUrlSeconds") {
            ok = TakeNumber(*it, "photoUrlSeconds", 1, 3600, c.photoUrlSeconds, problem);
        } else if (key == "log") {
            ok = TakeLog(*it, c.log, problem);
        } else {
            // A listening address is not a setting: the service binds the
            // loopback interface only. Every other unknown key is likely a typo.
            problem = key == "address" || key == "listen" || key == "host" || key == "bind"
                          ? "\"" + key + "\": the service listens on 127.0.0.1 and [::1] only; there is no such setting"
                          : "there is no setting \"" + key + "\"";
            ok = false;
        }
    }
    if (!ok) {
        error = name + ": " + problem;
        return false;
    }
    config = c;
    return true;
}

bool LoadConfig(const std::string &path, Config &config, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseConfig(path, text.str(), config, error);
}

}  // namespace service
