// One SDK call as the spy forwards and records it: its arguments, the
// forwarded call timed, its result and output buffers, written as one line
// of the trace (docs/diagnostics.md describes the format).
#ifndef LIB160_SPY_CALL_RECORD_H
#define LIB160_SPY_CALL_RECORD_H

#include <optional>
#include <string>

#include "masking.h"
#include "reader/c_boundary.h"
#include "spy_session.h"

namespace spy {

class CallRecord {
public:
    explicit CallRecord(const char *name) : m_session(Session::Get()), m_name(name) {}
    CallRecord(const CallRecord &) = delete;
    CallRecord &operator=(const CallRecord &) = delete;

    const reader::Lib160EntryPoints &Vendor() const { return m_session.Vendor(); }

    void Arg(const char *name, int value);

    // Forwards the call unchanged and times it; a missing entry point is not
    // called and answers `failure`.
    template <class R, class Fn, class... Args>
    R Run(Fn fn, R failure, Args... args) {
        if (fn == nullptr) {
            m_missing = true;
            m_startUs = m_endUs = m_session.NowUs();
            return failure;
        }
        m_startUs = m_session.NowUs();
        const R result = fn(args...);
        m_endUs = m_session.NowUs();
        m_forwarded = true;
        m_result = static_cast<long long>(result);
        return result;
    }
    // Whether the vendor was called, and what it answered.
    bool Forwarded() const { return m_forwarded; }
    long long Result() const { return m_result; }
    // The output buffers are recorded only from a call that was forwarded
    // and succeeded: otherwise they hold what the caller left in them.
    bool Succeeded(bool success) const { return !m_missing && success; }

    // A length byte and the data after it, clamped to the buffer.
    void Prefixed(const char *name, const unsigned char *buffer, int size, Mask mask, bool text);
    // A text up to its terminator, at most size bytes.
    void Field(const char *name, const char *buffer, int size, Mask mask);
    void Bytes(const char *name, const unsigned char *data, int size);
    void Word(const std::string &word);

    // Writes the record and answers the result.
    template <class R>
    R Done(R result) {
        Finish(static_cast<long long>(result));
        return result;
    }

private:
    void Output(const char *name, const std::string &value);
    void Finish(long long result);

    Session &m_session;
    const char *m_name;
    std::string m_args;
    std::string m_outputs;
    bool m_missing = false;
    bool m_forwarded = false;
    long long m_result = 0;
    long long m_startUs = 0;
    long long m_endUs = 0;
};

// Writes the line that says a call's record was cut short (into the trace,
// or on standard error when there is none); never throws.
void NoteCutShort(const char *name, const char *what);

// One export of the spy: body(call) forwards the call and records it. What
// the recording throws (memory running out) never reaches the module, which
// is C: the export answers what the vendor answered, or failure when the
// call was not forwarded, and the trace says that the record is missing.
template <class R, class Body>
R Recorded(const char *name, R failure, Body body) noexcept {
    std::optional<CallRecord> call;
    return boundary::CatchAtBoundary(
        [&] {
            call.emplace(name);
            return body(*call);
        },
        [&](const char *what) {
            NoteCutShort(name, what);
            return call && call->Forwarded() ? static_cast<R>(call->Result()) : failure;
        });
}

}  // namespace spy

#endif
