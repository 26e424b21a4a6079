// reader-service: the card reader for web pages. It hosts the module from
// its own folder and serves pages over a WebSocket on 127.0.0.1 and [::1]:
// card events and identity cards to the pages whose origin the
// configuration file allows, the service's own page at /.
//   reader-service [--listen PORT] [--config FILE] [--scenario FILE] [--module FILE]
//   reader-service install [--listen PORT] [--config FILE]   (Windows)
//   reader-service uninstall                                  (Windows)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_paths.h"
#include "host_platform.h"
#include "reader_hub.h"
#include "service_config.h"
#include "service_control.h"
#include "service_log.h"
#include "service_platform.h"
#include "web_server.h"

#ifndef READER_VERSION
// Used when the build sets no version. Serve puts it into the name for the log and the Server
// header, here reader-service 0.
#define READER_VERSION "0"
#endif

namespace service {
namespace {

const char kUsage[] =
    "usage: reader-service [--listen PORT] [--config FILE] [--scenario FILE] [--module FILE]\n"
    "       reader-service install [--listen PORT] [--config FILE]\n"
    "       reader-service uninstall\n"
    "  (no command)     serve pages until Ctrl-C, on 127.0.0.1 and [::1] only\n"
    "  --listen PORT    the port (default: the configuration's, else 47811)\n"
    "  --config FILE    the configuration (default: reader-service.json beside this program)\n"
    "  --scenario FILE  the simulated reader beside the module plays FILE (docs/scenario.md)\n"
    "  --module FILE    the module to load (default: the one beside this program)\n"
    "  install          register this program as the Windows service ReaderDravik and start it\n"
    "  uninstall        stop the service and remove it\n";

struct Options {
    std::string command;  // "", "install", "uninstall", "service"
    int port = 0;         // 0: the configuration's
    std::string config, scenario, module;
    bool help = false;
};

bool ParseOptions(int argc, char **argv, Options &o, std::string &error) {
    int i = 1;
    // A command counts only as the first argument; further on, install is refused as an unknown
    // option.
    if (i < argc && (std::string(argv[i]) == "install" || std::string(argv[i]) == "uninstall" ||
                     std::string(argv[i]) == "service")) {
        o.command = argv[i++];
    }
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--listen" && hasValue) {
            char *end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            // The first test refuses trailing text such as 80x. The range refuses an empty
            // argument, which reads as 0, and huge numbers, which strtol clamps; it also keeps 0
            // free to mean that no port was given.
            if (*end != 0 || port < 1 || port > 65535) {
                error = "--listen needs a port from 1 to 65535";
                return false;
            }
            o.port = static_cast<int>(port);
        } else if (arg == "--config" && hasValue) {
            // Made absolute while the current folder is still the caller's: Serve may change it,
            // and install stores the path for a service that does not start here.
            o.config = toolplat::Absolute(argv[++i]);
        } else if (arg == "--scenario" && hasValue) {
            o.scenario = toolplat::Absolute(argv[++i]);
        } else if (arg == "--module" && hasValue) {
            o.module = argv[++i];
        } else {
            // A last argument that begins with -- is reported as lacking its value, anything else
            // as unknown.
            error = hasValue || arg.compare(0, 2, "--") != 0 ? "unknown option '" + arg + "'" : arg + " needs a value";
            return false;
        }
    }
    if (o.command == "uninstall" && (o.port || !o.config.empty() || !o.scenario.empty() || !o.module.empty())) {
        error = "uninstall takes no options";
        return false;
    }
    return true;
}

// A relative file goes into folder; an absolute one stays as it is, so the configured log may lie
// elsewhere.
std::string InFolder(const std::string &folder, const std::string &file) {
    return toolplat::IsAbsolutePath(file) ? file : folder + toolplat::kSeparator + file;
}

// Serves until stop is requested; the exit status.
int Serve(const Options &o, StopSignal &stop, bool asService) {
    const std::string programFolder = toolplat::ProgramFolder();
    Config config;
    const std::string configPath =
        o.config.empty() ? programFolder + toolplat::kSeparator + "reader-service.json" : o.config;
    std::string problem;
    const bool haveConfig = toolplat::FileExists(configPath);
    // The default file may be absent, and config then keeps its defaults. A file named with
    // --config goes to LoadConfig even when it does not exist, so a mistyped path is not passed
    // over in silence.
    if ((haveConfig || !o.config.empty()) && !LoadConfig(configPath, config, problem)) {
        std::fprintf(stderr, "reader-service: %s\n", host::PathToUtf8(problem).c_str());
        // Status 2 stands for a bad command line or configuration, as in main; 1 for a start that
        // failed later.
        return 2;
    }
    // The command line wins over the file. This comes before WebServer is given config, whose port
    // also decides the Host and Origin checks.
    if (o.port) config.port = o.port;

    // The Windows service works in a data folder of its own: the reader
    // writes each photo file into the current folder.
    const std::string workFolder = asService ? ServiceDataFolder() : programFolder;
    // Has to come before the hub opens the reader, since photo files land in the current folder.
    if (asService) ChangeFolder(workFolder);
    ServiceLog log;
    if (!log.Open(InFolder(workFolder, config.log.file), config.log, !asService, problem)) {
        std::fprintf(stderr, "reader-service: %s\n", host::PathToUtf8(problem).c_str());
        return 1;
    }
    const std::string name = std::string("reader-service ") + READER_VERSION;
    log.Write(name + " starting; configuration " +
              (haveConfig ? host::PathToUtf8(configPath) : std::string("defaults (no reader-service.json)")) +
              "; " + std::to_string(config.allowedOrigins.size()) + " origins allowed besides the service's own page");

    WebServer server(config, log, name);
    hub::HubOptions hubOptions;
    hubOptions.module = o.module;
    hubOptions.scenario = o.scenario;
    // Declared after server and so destroyed before it on each return: the hub calls server as its
    // Listener, which must outlive it. The destructor also closes the hub when Start fails below.
    hub::ReaderHub hub(hubOptions, server);
    // A reader that is unplugged does not end the program here: the hub tries again while a page
    // wants it. Only a library or scenario that does not load does.
    if (!hub.Open(problem)) {
        log.Write("cannot host the module: " + host::PathToUtf8(problem));
        return 1;
    }
    if (!server.Start(hub, problem)) {
        log.Write(problem);
        return 1;
    }
    if (!asService) {
        std::printf("reader-service: serving on http://127.0.0.1:%d/ (Ctrl-C stops)\n", config.port);
        // Output to a pipe or file is buffered, and Wait blocks next: without the flush the line
        // could stay unseen until the end.
        std::fflush(stdout);
    }
    stop.Wait();
    log.Write("stopping");
    // The hub closes first, because Close still delivers its queued events to server. The hub
    // object lives on through Stop, as a page released then may still call Want on it.
    hub.Close();
    server.Stop();
    log.Write("stopped");
    return 0;
}

// At file scope because the interrupt handler takes no arguments and has no other way to reach the
// signal Serve waits on.
StopSignal g_console;
void OnConsoleInterrupt() { g_console.Request(); }

// The leading space separates the argument from the one before, and the quotes keep a path with
// spaces in one piece.
std::string Quoted(const std::string &text) { return " \"" + text + "\""; }

}  // namespace
}  // namespace service

int main(int argc, char **argv) {
    using namespace service;
    Options o;
    std::string error;
    if (!ParseOptions(argc, argv, o, error)) {
        std::fprintf(stderr, "reader-service: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.command == "install") {
        // Rebuilds the options as text for the service's command line; ones not given are left
        // out, so the service falls back to its defaults for them.
        std::string arguments;
        if (o.port) arguments += " --listen " + std::to_string(o.port);
        if (!o.config.empty()) arguments += " --config" + Quoted(o.config);
        if (!o.scenario.empty()) arguments += " --scenario" + Quoted(o.scenario);
        // ParseOptions keeps the module's path as typed, unlike the other two, so it is made
        // absolute here, while the current folder is still the one it was typed in.
        if (!o.module.empty()) arguments += " --module" + Quoted(toolplat::Absolute(o.module));
        return InstallService(arguments);
    }
    if (o.command == "uninstall") return UninstallService();
    if (o.command == "service") {
        // o is captured by reference, which holds because main stays in this call until
        // RunAsService returns.
        return RunAsService([&o](StopSignal &stop) { return Serve(o, stop, true); });
    }
    OnInterrupt(OnConsoleInterrupt);
    return Serve(o, g_console, false);
}
