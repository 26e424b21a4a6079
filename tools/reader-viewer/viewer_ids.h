// The viewer's window class and control identifiers: for the viewer, and for
// programs that read its window from outside (its test).
#ifndef READER_VIEWER_IDS_H
#define READER_VIEWER_IDS_H

#define READER_VIEWER_CLASS L"ReaderViewerWindow"
#define READER_VIEWER_USAGE_CLASS L"ReaderViewerUsage"  // the window of the command line's usage

namespace viewer {

enum ControlId {
    kIdStatus = 100,  // module loaded, SDK found, device open, polling, discern, scenario
    kIdMessage,       // what went wrong, or what was done last
    kIdPolling,       // start/stop polling
    kIdDiscern,       // start/stop discern
    kIdReadOnce,
    kIdSavePhoto,
    kIdCopyFields,
    kIdEvents,  // the list view of card events, newest first
    kIdPhoto,
    kIdCardGroup,
    kIdRetry,             // opens the reader again; shown once it failed to open
    kIdCopyList,          // the event list to the clipboard, as CSV
    kIdSaveList,          // the event list to a CSV file
    kIdListLabel,         // how many events the list shows and keeps
    kIdCardState,         // when the card shown was read, and whether a later read failed
    kIdFieldLabel = 200,  // + field index
    kIdField = 300,       // + field index: the texts shown for the identity card
};

// The usage window's controls: the error, the synopsis, the OK button
// (IDOK), and per option its name and what it does.
enum UsageId { kIdUsageError = 100, kIdUsageLine, kIdUsageOption = 200, kIdUsageWhat = 300 };

// The identity card's nine fields, in the reader's order.
enum Field { kName, kSex, kNation, kBirthday, kAddress, kIdNumber, kDepartment, kValidFrom, kValidUntil, kFieldCount };

// Columns of the event list.
enum Column { kColumnTime, kColumnKind, kColumnIdentifier, kColumnNumber, kColumnCount };

}  // namespace viewer

#endif
