// The page at / and the files it loads, built into the program (from web/),
// so that what is served is what was shipped and no path from a request
// ever reaches the file system.
#ifndef READER_SERVICE_WEB_CONTENT_H
#define READER_SERVICE_WEB_CONTENT_H

#include <cstddef>
#include <string>

namespace service {

struct WebFile {
    const char *path;  // "/", "/reader-client.js", ...
    const char *type;  // its Content-Type
    bool script;       // the client or its declarations
    const unsigned char *data;
    std::size_t size;
};

// Null for a path that is none of them.
const WebFile *FindWebFile(const std::string &path);

}  // namespace service

#endif
