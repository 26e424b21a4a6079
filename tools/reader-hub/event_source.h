// The narrow interface between the core that hosts the module and its
// fronts (the WebSocket service; the 64-bit bridge can take the same): a
// front counts what it wants, asks for a read and is told every event and
// every change of the reader's state, in order, on the core's delivery
// thread. Nothing here blocks the caller or the module's workers.
#ifndef READER_HUB_EVENT_SOURCE_H
#define READER_HUB_EVENT_SOURCE_H

#include <functional>
#include <string>

#include "card_event.h"

namespace hub {

// The module's two workers, as a front asks for them.
enum class Worker { Cards, IdCards };  // card polling; identity discern

struct Status {
    bool readerOpen = false;
    bool polling = false;  // the card poll worker runs
    bool discern = false;  // the identity discern worker runs
    // Why the reader is not open, or a worker did not start; empty when all
    // is as wanted. Says what to do, in English.
    std::string problem;
    // Events dropped because the fronts fell behind by more than the
    // delivery queue holds (never with fronts that only queue).
    std::uint64_t lost = 0;
};

enum class ReadError { None, ReaderUnavailable, DiscernRunning, NoCard };

struct ReadResult {
    ReadError error = ReadError::None;
    EventPtr card;  // an IdCard event of sequence 0 when error is None
};

// What a front is told. Both run on the source's delivery thread, one at a
// time and in order; they must return promptly (queue, never wait) and may
// call Want and Read.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void OnEvent(const EventPtr &event) = 0;
    virtual void OnStatus(const Status &status) = 0;
};

class EventSource {
public:
    virtual ~EventSource() = default;
    // Counted: the worker runs while its count is above zero. Returns at
    // once; the start or stop happens on the source's own thread, and the
    // change of state comes to the listener.
    virtual void Want(Worker worker, bool on) = 0;
    // One identity read (ReadIdCard) on the source's own thread; done runs
    // there with the result. It must return promptly.
    virtual void Read(std::function<void(const ReadResult &)> done) = 0;
    virtual Status CurrentStatus() const = 0;
};

}  // namespace hub

#endif
