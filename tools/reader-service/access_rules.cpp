/*
 * Checks a request's Host and Origin headers by exact string comparison, against the service's own
 * addresses and the configured list; it keeps no state.
 */
#include "access_rules.h"

#include <algorithm>
#include <cctype>

namespace service {

std::vector<std::string> OwnOrigins(int port) {
    const std::string p = port == 80 ? "" : ":" + std::to_string(port);
    return {"http://127.0.0.1" + p, "http://localhost" + p, "http://[::1]" + p};
}

bool HostAllowed(const std::string &host, int port) {
    std::string h;
    for (char c : host) h += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *name : {"127.0.0.1", "localhost", "[::1]"}) {
        const std::string n = name;
        // The whole value has to match, so localhost.example:80 or a missing Host (an empty
        // string) is refused.
        if (h == n + ":" + std::to_string(port)) return true;
        if (port == 80 && h == n) return true;
    }
    return false;
}

OriginVerdict CheckOrigin(bool hasOrigin, const std::string &origin, const Config &config) {
    if (!hasOrigin) return config.allowWithoutOrigin ? OriginVerdict::Allowed : OriginVerdict::Missing;
    std::string normal, why;
    if (!NormaliseOrigin(origin, normal, why)) return OriginVerdict::Malformed;
    const std::vector<std::string> own = OwnOrigins(config.port);
    if (std::find(own.begin(), own.end(), normal) != own.end()) return OriginVerdict::Allowed;
    const auto &list = config.allowedOrigins;
    // Only the request's origin is normalised here, so the list's entries must already be in that
    // form.
    return std::find(list.begin(), list.end(), normal) != list.end() ? OriginVerdict::Allowed
                                                                     : OriginVerdict::NotOnList;
}

}  // namespace service
