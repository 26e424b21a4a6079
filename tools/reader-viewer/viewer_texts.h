// Every text the viewer shows, in one table per language: English, and
// Chinese for a Chinese user interface. The language is chosen once, at
// start, before the first text is asked for.
#ifndef READER_VIEWER_TEXTS_H
#define READER_VIEWER_TEXTS_H

#include <windows.h>

#include <initializer_list>
#include <string>

namespace viewer {

enum class Language { kEnglish, kChinese };

// Chinese for any Chinese user-interface language, English otherwise.
Language LanguageFor(LANGID uiLanguage);
// "en" or "zh"; false for anything else.
bool ParseLanguage(const std::wstring &name, Language &language);
void UseLanguage(Language language);
Language CurrentLanguage();

enum class Text {
    kTitle,
    // The status line.
    kStatusSeparator,
    kModuleLoaded,
    kModuleNotLoaded,
    kSdkFound,
    kSdkMissing,
    kDeviceOpen,
    kDeviceNotOpen,
    kDeviceSilent,
    kDeviceClosed,
    kPollingOn,
    kPollingOff,
    kDiscernOn,
    kDiscernOff,
    kScenarioPlaying,
    kScenarioEnded,
    kRealReader,
    kStatusClosing,
    // Buttons; "&" marks the access key.
    kStopPolling,
    kStartPolling,
    kStopDiscern,
    kStartDiscern,
    kReadOnce,
    kSavePhoto,
    kCopyFields,
    kRetry,
    kCopyList,
    kSaveList,
    kOk,
    // The identity card panel.
    kCardGroup,
    kLabelName,
    kLabelSex,
    kLabelNation,
    kLabelBorn,
    kLabelAddress,
    kLabelIdNumber,
    kLabelIssuedBy,
    kLabelValidFrom,
    kLabelValidUntil,
    kLongTermSuffix,  // after the two characters of a long-term end date
    kNoPhoto,
    kCardReadAt,             // %1 the time
    kCardReadFailed,         // %1 the failed read's time, %2 the shown card's
    kCardReadFailedNoneYet,  // %1 the failed read's time
    // The event list.
    kListLabel,  // %1 rows shown, %2 rows kept at most
    kColumnTime,
    kColumnKind,
    kColumnIdentifier,
    kColumnNumber,
    kKindCpu,
    kKindMemory,
    kKindM1,
    kKindMag,
    kKindIdCard,
    kKindUnknown,
    kUnknownEvent,  // %1 the event code
    kReadFailedRow,
    // Messages.
    kOpenedSimulator,  // %1 module, %2 scenario, %3 actions
    kOpenedHardware,   // %1 module, %2 SDK
    kBuiltInDemo,
    kCannotLoadModule,     // %1 what went wrong
    kCannotLoadSimulator,  // %1
    kBadScenario,          // %1
    kDeviceDidNotOpen,     // %1
    kReopening,
    kWorkersDidNotStart,
    kStopPollingFailed,
    kStartPollingFailed,
    kStopDiscernFailed,
    kStartDiscernFailed,
    kCardRead,
    kReadFailed,           // %1 the time, %2 the time of the card still shown
    kReadFailedNoCardYet,  // %1 the time
    kDeviceSilentMessage,  // %1 since when
    kDeviceAnswersAgain,   // %1 the time
    kPhotoSaved,           // %1 the file
    kPhotoNotSaved,        // %1 the file
    kPhotoUnreadable,      // %1 why
    kFieldsCopied,
    kListCopied,    // %1 rows
    kListSaved,     // %1 rows, %2 the file
    kListNotSaved,  // %1 the file
    kNoClipboard,
    kClosing,
    kBitmapFilter,  // "name|pattern|", each | a NUL for the file dialog
    kCsvFilter,
    // The command line.
    kUsageTitle,
    kUsageLine,
    kUsageOptions,   // lines "option|what it does", one per option
    kNeedsValue,     // %1 the option
    kUnknownOption,  // %1 the option
    kBadSlowCallbacks,
    kBadLanguage,
    kScenarioWithHardware,
    kSimulatorWithHardware,
    kCount
};

// The text in the language in use.
const wchar_t *T(Text text);
// The text with %1, %2, ... replaced by the arguments, in one pass: an
// argument is never read for markers of its own.
std::wstring Format(Text text, std::initializer_list<std::wstring> arguments);

}  // namespace viewer

#endif
