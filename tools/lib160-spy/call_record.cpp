#include "call_record.h"

#include <cstdio>
#include <cstring>

#include "cp936.h"
#include "hex_text.h"

namespace spy {
namespace {

using tooltext::HexText;

// The text as UTF-8 in double quotes: \" and \\ inside, control bytes as \xNN,
// so that a record stays one line.
std::string Quoted(const std::string &utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Asked afresh each time: no thread_local in a library that hosts load and
// free, whose dynamic TLS the sanitizers' leak check then trips over.
unsigned long ThisThread() { return spyplat::ThreadId(); }

}  // namespace

void CallRecord::Arg(const char *name, int value) {
    if (!m_args.empty()) m_args += ',';
    m_args += name;
    m_args += '=';
    m_args += std::to_string(value);
}

void CallRecord::Output(const char *name, const std::string &value) {
    m_outputs += ' ';
    m_outputs += name;
    m_outputs += '=';
    m_outputs += value;
}

void CallRecord::Prefixed(const char *name, const unsigned char *buffer, int size, Mask mask, bool text) {
    if (buffer == nullptr) return Output(name, "null");
    const int length = buffer[0];
    const int n = length < size - 1 ? length : size - 1;
    std::string data(reinterpret_cast<const char *>(buffer + 1), static_cast<size_t>(n));
    if (!m_session.FullData()) data = Masked(mask, data);
    Output(name, "[" + std::to_string(length) + "]" + HexText(data));
    if (text) m_outputs += ' ' + Quoted(cp936::ToUtf8(data));
}

void CallRecord::Field(const char *name, const char *buffer, int size, Mask mask) {
    if (buffer == nullptr) return Output(name, "null");
    const void *end = std::memchr(buffer, 0, static_cast<size_t>(size));
    const size_t n = end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - buffer) : size;
    std::string data(buffer, n);
    if (!m_session.FullData()) data = Masked(mask, data);
    Output(name, HexText(data));
    m_outputs += ' ' + Quoted(cp936::ToUtf8(data));
}

void CallRecord::Bytes(const char *name, const unsigned char *data, int size) {
    if (data == nullptr) return Output(name, "null");
    Output(name, HexText(std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(size > 0 ? size : 0))));
}

void CallRecord::Word(const std::string &word) { m_outputs += ' ' + word; }

void NoteCutShort(const char *name, const char *what) {
    char line[320];
    std::snprintf(line, sizeof line, "# %s: not recorded: %s\n", name, what);
    try {
        Session::Get().Write(line);
    } catch (...) {
        std::fprintf(stderr, "lib160-spy: %s", line + 2);
    }
}

void CallRecord::Finish(long long result) {
    char head[96];
    std::snprintf(head, sizeof head, "%10lld t%lu %6lldus ", m_startUs, ThisThread(), m_endUs - m_startUs);
    std::string line = head;
    line += m_name;
    line += '(';
    line += m_args;
    line += ") = ";
    line += std::to_string(result);
    line += m_outputs;
    if (m_missing) line += " missing";
    line += '\n';
    m_session.Write(line);
}

}  // namespace spy
