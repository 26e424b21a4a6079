// Who may use the service, decided from the HTTP request before any
// WebSocket upgrade: the Host header (a page of another site that had its
// name point at 127.0.0.1 sends that name, not ours) and the Origin header
// against the allow-list.
#ifndef READER_SERVICE_ACCESS_RULES_H
#define READER_SERVICE_ACCESS_RULES_H

#include <string>
#include <vector>

#include "service_config.h"

namespace service {

// The service's own page, as its origins: http://127.0.0.1:PORT,
// http://localhost:PORT and http://[::1]:PORT. Always allowed.
std::vector<std::string> OwnOrigins(int port);

// True when host (the Host header's value) names 127.0.0.1, [::1] or
// localhost with the service's port (the port may go only when it is 80).
bool HostAllowed(const std::string &host, int port);

enum class OriginVerdict { Allowed, NotOnList, Missing, Malformed };

// hasOrigin false: the request had no Origin header.
OriginVerdict CheckOrigin(bool hasOrigin, const std::string &origin, const Config &config);

}  // namespace service

#endif
