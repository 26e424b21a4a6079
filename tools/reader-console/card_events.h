// The console's two host callbacks: one line per event with what the
// queries answer, photos saved as BMP files, counts for the summary.
#ifndef READER_CONSOLE_CARD_EVENTS_H
#define READER_CONSOLE_CARD_EVENTS_H

#include <mutex>
#include <string>

#include "reader_api.h"

namespace console {

using host::ReaderApi;

// Lines to stdout and stderr, one at a time: the callbacks run on the
// module's two workers while the main thread prints too.
class Output {
public:
    void Event(const char *kind, const std::string &text);  // with the time of day
    void Note(const std::string &text);                     // "reader-console: ..."
    void Error(const std::string &text);                    // to stderr

private:
    std::mutex m_mutex;
};

struct Counts {
    int cpu = 0, memory = 0, m1 = 0, mag = 0, id = 0, photos = 0;
};

class CardEvents {
public:
    // The photo folder exists already.
    CardEvents(const ReaderApi &api, Output &out, std::string photoFolder);

    // Run on the module's workers with no lock of the module held; they
    // only query, print and save, and never stop or deinitialise the module.
    static int READER_CALL OnCard(int event, int value, void *user);
    static int READER_CALL OnIdCard(int event, void *user);

    Counts Totals();

private:
    void CardEvent(int event);
    void IdCardEvent();
    std::string CreditNumber() const;
    std::string SavePhoto(const std::string &idNumber);

    const ReaderApi &m_api;
    Output &m_out;
    const std::string m_photoFolder;
    std::mutex m_mutex;  // guards m_counts and m_nextPhoto
    Counts m_counts;
    int m_nextPhoto;  // of the next photo's file name
};

}  // namespace console

#endif
