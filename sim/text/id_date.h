// The dates of an identity card as the simulated reader takes them from a
// scenario (birthday, start and end of validity): eight digits of a day that
// exists, year month day; the end date may also be a long-term card's 长期.
// The scenario parser and trace2scenario, which must write only what the
// parser takes, share this rule.
#ifndef READER_DRAVIK_ID_DATE_H
#define READER_DRAVIK_ID_DATE_H

#include <string>

namespace iddate {

// key: "birthday", "start" or "end"; value: the date as UTF-8. Empty when
// the date is taken, otherwise why not ("birthday '1990' is not a date: ...").
// A birthday that the SDK spy masked ("1990****") is taken as it is.
std::string Problem(const std::string &key, const std::string &value);

}  // namespace iddate

#endif
