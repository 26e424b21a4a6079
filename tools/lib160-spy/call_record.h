// One SDK call as the spy forwards and records it: its arguments, the
// forwarded call timed, its result and output buffers, written as one line
// of the trace (docs/diagnostics.md describes the format).
#ifndef LIB160_SPY_CALL_RECORD_H
#define LIB160_SPY_CALL_RECORD_H

#include <string>

#include "masking.h"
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
        return result;
    }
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
    long long m_startUs = 0;
    long long m_endUs = 0;
};

}  // namespace spy

#endif
