// The service's settings: the configuration file beside the program
// (reader-service.json, JSON with comments), then the command line.
#ifndef READER_SERVICE_CONFIG_H
#define READER_SERVICE_CONFIG_H

#include <cstddef>
#include <string>
#include <vector>

namespace service {

constexpr int kDefaultPort = 47811;

struct LogSettings {
    std::string file = "reader-service.log";  // relative: to the program's folder
    std::size_t maxBytes = 1024 * 1024;       // then the file is rotated
    int keep = 3;                             // rotated files kept: .1 (newest) to .keep
};

struct Config {
    int port = kDefaultPort;  // on 127.0.0.1 and [::1] only, whatever else is asked
    // Origins allowed besides the service's own page, normalised (see
    // NormaliseOrigin); "null" only when the file lists it.
    std::vector<std::string> allowedOrigins;
    bool allowWithoutOrigin = false;  // clients that send no Origin (no browser sends none)
    int maxPages = 32;                // WebSocket connections at once
    std::size_t maxMessageBytes = 4096;  // a page's message (and so any frame of it)
    std::size_t queueLimit = 256;        // messages waiting to be sent to one page
    int photoUrlSeconds = 60;            // a one-time photo URL is good for this long
    LogSettings log;
};

// Reads the file into config (which keeps its values for what the file does
// not set). False with "FILE: problem" for a file that cannot be read, is
// no JSON, has a key this service does not know, a value of the wrong type
// or range, or an origin that is no origin (a wildcard, a path).
bool LoadConfig(const std::string &path, Config &config, std::string &error);
// The same for the text of a file; name stands for it in messages.
bool ParseConfig(const std::string &name, const std::string &text, Config &config, std::string &error);

// An origin as a browser sends it, "scheme://host[:port]" with the scheme
// and host in lower case and without the scheme's default port; "null" as
// it is. False for anything else (a path, a wildcard, a user name, a scheme
// other than http and https).
bool NormaliseOrigin(const std::string &origin, std::string &out, std::string &why);

}  // namespace service

#endif
