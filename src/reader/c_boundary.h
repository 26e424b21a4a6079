// Where C++ code is called through a C interface (the module's exports, and
// the exports of the stand-ins and the spy), nothing it throws may leave: a C
// caller cannot catch it, and the host process ends. Each such export runs
// its body through Guarded (or CatchAtBoundary), which turns an exception
// into the export's failure answer and one log line.
#ifndef READER_DRAVIK_C_BOUNDARY_H
#define READER_DRAVIK_C_BOUNDARY_H

#include <exception>

namespace boundary {

// body(), or, when it throws, onThrow(what) with a text that names the
// exception. onThrow gives the answer (the failure value) and writes the log
// line; it must not throw itself.
template <class Body, class OnThrow>
auto CatchAtBoundary(Body &&body, OnThrow &&onThrow) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception &e) {
        return onThrow(e.what());
    } catch (...) {
        return onThrow("an exception of unknown type");
    }
}

// Writes the log line of an export that threw; must not throw.
using Reporter = void (*)(const char *function, const char *what);

// body(), or failure, after report(function, what), when it throws.
template <class Result, class Body>
Result Guarded(Reporter report, const char *function, Result failure, Body &&body) noexcept {
    return CatchAtBoundary(body, [&](const char *what) {
        report(function, what);
        return failure;
    });
}

// The same for an export without a result.
template <class Body>
void Guarded(Reporter report, const char *function, Body &&body) noexcept {
    CatchAtBoundary(body, [&](const char *what) { report(function, what); });
}

}  // namespace boundary

#endif
