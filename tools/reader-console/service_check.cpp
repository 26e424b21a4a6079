#include "service_check.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "file_paths.h"
#include "service_config.h"

namespace console {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// The value after option in the service's command line ("--listen 5000",
// "--config \"C:\x y\\reader-service.json\"").
std::string OptionIn(const std::string &command, const std::string &option) {
    const size_t at = command.find(" " + option + " ");
    if (at == std::string::npos) return std::string();
    size_t from = at + option.size() + 2;
    if (from < command.size() && command[from] == '"') {
        const size_t end = command.find('"', from + 1);
        return end == std::string::npos ? std::string() : command.substr(from + 1, end - from - 1);
    }
    return command.substr(from, command.find(' ', from) - from);
}

int ServicePort(const std::string &command, const std::string &programFolder) {
    const std::string listen = OptionIn(command, "--listen");
    if (!listen.empty()) return std::atoi(listen.c_str());
    std::string config = OptionIn(command, "--config");
    if (config.empty()) config = programFolder + toolplat::kSeparator + "reader-service.json";
    service::Config settings;
    std::string error;
    if (toolplat::FileExists(config)) service::LoadConfig(config, settings, error);
    return settings.port;
}

// Whether a reader service answers a request for its client on the port.
bool Answers(int port, std::string &why) {
    try {
        net::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.expires_after(std::chrono::seconds(5));
        stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        http::request<http::empty_body> request{http::verb::head, "/reader-client.js", 11};
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response_parser<http::empty_body> parser;
        parser.skip(true);  // a HEAD answer has no body
        http::read(stream, buffer, parser);
        const auto &response = parser.get();
        if (response.result() == http::status::ok &&
            std::string(response[http::field::server]).rfind("reader-service", 0) == 0) {
            return true;
        }
        why = "something else answers there (HTTP " + std::to_string(response.result_int()) + ")";
    } catch (const std::exception &e) {
        why = e.what();
    }
    return false;
}

}  // namespace

std::vector<ServiceFinding> CheckReaderService(const std::string &programFolder) {
    std::vector<ServiceFinding> out;
    const InstalledService s = QueryReaderService();
    const int port = ServicePort(s.command, programFolder);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    if (s.managerExists) {
        if (!s.problem.empty()) {
            out.push_back({false, "note", "the reader service for web pages: " + s.problem});
            return out;
        }
        if (!s.installed) {
            out.push_back({false, "note", "the reader service for web pages (ReaderDravik) is not installed: web "
                                          "pages cannot use the reader; install it with reader-service install"});
            return out;
        }
        if (!s.running) {
            out.push_back({true, "FAIL", "the reader service ReaderDravik is installed but not running: start it "
                                         "(sc start ReaderDravik) and see its log in %ProgramData%\\reader_dravik"});
            return out;
        }
        out.push_back({false, "ok", "the reader service ReaderDravik is installed and running"});
    }
    std::string why;
    if (Answers(port, why)) {
        out.push_back({false, "ok", "the reader service answers on " + where + ": web pages can reach it"});
    } else if (s.managerExists) {
        out.push_back({true, "FAIL", "the reader service runs but does not answer on " + where + " (" + why +
                                         "): see its log; is another program on that port?"});
    } else {
        out.push_back({false, "note", "no reader service for web pages answers on " + where +
                                          ": start reader-service for pages to use the reader"});
    }
    return out;
}

}  // namespace console
