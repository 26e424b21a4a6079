// The viewer's window class and control identifiers: for the viewer, and for
// programs that read its window from outside (its test).
#ifndef READER_VIEWER_IDS_H
#define READER_VIEWER_IDS_H

#define READER_VIEWER_CLASS L"ReaderViewerWindow"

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
    kIdFieldLabel = 200,  // + field index
    kIdField = 300,       // + field index: the texts shown for the identity card
};

// The identity card's nine fields, in the reader's order.
enum Field {
    kName,
    kSex,
    kNation,
    kBirthday,
    kAddress,
    kIdNumber,
    kDepartment,
    kValidFrom,
    kValidUntil,
    kFieldCount
};

// Columns of the event list.
enum Column { kColumnTime, kColumnKind, kColumnIdentifier, kColumnNumber, kColumnCount };

}  // namespace viewer

#endif
