#include "viewer_texts.h"

#include <cstddef>
#include <iterator>

namespace viewer {
namespace {

struct Entry {
    Text id;
    const wchar_t *text;
};

constexpr Entry kEnglish[] = {
    {Text::kTitle, L"reader_dravik viewer"},
    {Text::kStatusSeparator, L"   |   "},
    {Text::kModuleLoaded, L"Module: loaded"},
    {Text::kModuleNotLoaded, L"Module: not loaded"},
    {Text::kSdkFound, L"SDK: found"},
    {Text::kSdkMissing, L"SDK: missing"},
    {Text::kDeviceOpen, L"Device: open"},
    {Text::kDeviceNotOpen, L"Device: did not open"},
    {Text::kDeviceSilent, L"Device: does not answer"},
    {Text::kDeviceClosed, L"Device: closed"},
    {Text::kPollingOn, L"Polling: on"},
    {Text::kPollingOff, L"Polling: off"},
    {Text::kDiscernOn, L"Discern: on"},
    {Text::kDiscernOff, L"Discern: off"},
    {Text::kScenarioPlaying, L"Scenario: playing"},
    {Text::kScenarioEnded, L"Scenario: ended"},
    {Text::kRealReader, L"Real reader"},
    {Text::kStatusClosing, L"closing"},
    {Text::kStopPolling, L"Stop &polling"},
    {Text::kStartPolling, L"Start &polling"},
    {Text::kStopDiscern, L"Stop &discern"},
    {Text::kStartDiscern, L"Start &discern"},
    {Text::kReadOnce, L"&Read once"},
    {Text::kSavePhoto, L"&Save photo..."},
    {Text::kCopyFields, L"&Copy fields"},
    {Text::kRetry, L"Re&try"},
    {Text::kCopyList, L"Copy &list"},
    {Text::kSaveList, L"Sa&ve as CSV..."},
    {Text::kOk, L"OK"},
    {Text::kCardGroup, L"Identity card"},
    {Text::kLabelName, L"Name"},
    {Text::kLabelSex, L"Sex"},
    {Text::kLabelNation, L"Nation"},
    {Text::kLabelBorn, L"Born"},
    {Text::kLabelAddress, L"Address"},
    {Text::kLabelIdNumber, L"ID number"},
    {Text::kLabelIssuedBy, L"Issued by"},
    {Text::kLabelValidFrom, L"Valid from"},
    {Text::kLabelValidUntil, L"Valid until"},
    {Text::kLongTermSuffix, L" (long-term)"},
    {Text::kNoPhoto, L"no photo"},
    {Text::kCardReadAt, L"Read at %1"},
    {Text::kCardReadFailed, L"The read at %1 failed; shown: the card read at %2"},
    {Text::kCardReadFailedNoneYet, L"The read at %1 failed; no card has been read"},
    {Text::kListLabel, L"Card events, newest first: %1 (the newest %2 are kept)"},
    {Text::kColumnTime, L"Time"},
    {Text::kColumnKind, L"Kind"},
    {Text::kColumnIdentifier, L"Identifier"},
    {Text::kColumnNumber, L"Card number"},
    {Text::kKindCpu, L"CPU"},
    {Text::kKindMemory, L"Memory"},
    {Text::kKindM1, L"M1"},
    {Text::kKindMag, L"Magnetic"},
    {Text::kKindIdCard, L"ID card"},
    {Text::kKindUnknown, L"Unknown"},
    {Text::kUnknownEvent, L"event %1"},
    {Text::kReadFailedRow, L"(read failed)"},
    {Text::kOpenedSimulator, L"Module %1; simulated reader playing %2 (%3 actions)"},
    {Text::kOpenedHardware, L"Module %1; the reader behind %2"},
    {Text::kBuiltInDemo, L"the built-in demo"},
    {Text::kCannotLoadModule, L"%1"},
    {Text::kCannotLoadSimulator, L"%1"},
    {Text::kBadScenario, L"The scenario cannot be played: %1"},
    {Text::kDeviceDidNotOpen, L"%1"},
    {Text::kReopening, L"Opening the reader again..."},
    {Text::kWorkersDidNotStart, L"The module would not start card polling and identity discern."},
    {Text::kStopPollingFailed, L"ReaderStop failed."},
    {Text::kStartPollingFailed, L"ReaderStart failed: the reader is busy; try again."},
    {Text::kStopDiscernFailed, L"StopIdCardDiscern failed."},
    {Text::kStartDiscernFailed, L"DiscernIdCard failed: the reader is busy; try again."},
    {Text::kCardRead, L"Identity card read."},
    {Text::kReadFailed, L"The read at %1 failed. The card shown is the one read at %2."},
    {Text::kReadFailedNoCardYet, L"The read at %1 failed."},
    {Text::kDeviceSilentMessage, L"The reader does not answer: every call to it has failed since %1."},
    {Text::kDeviceAnswersAgain, L"The reader answers again (%1)."},
    {Text::kPhotoSaved, L"Photo saved to %1"},
    {Text::kPhotoNotSaved, L"Could not save the photo to %1"},
    {Text::kPhotoUnreadable, L"The photo could not be read: %1"},
    {Text::kFieldsCopied, L"Fields copied."},
    {Text::kListCopied, L"The list (%1 rows) copied as CSV."},
    {Text::kListSaved, L"The list (%1 rows) saved to %2"},
    {Text::kListNotSaved, L"Could not save the list to %1"},
    {Text::kNoClipboard, L"Could not open the clipboard."},
    {Text::kClosing, L"Closing: stopping the reader..."},
    {Text::kBitmapFilter, L"Bitmap files (*.bmp)|*.bmp|"},
    {Text::kCsvFilter, L"CSV files (*.csv)|*.csv|"},
    {Text::kUsageTitle, L"reader-viewer: usage"},
    {Text::kUsageLine,
     L"reader-viewer [--scenario FILE | --hardware] [--simulator FILE] [--module FILE] [--lang en|zh] "
     L"[--slow-callbacks MS]"},
    {Text::kUsageOptions,
     L"(no option)\tThe simulated reader plays the built-in demo scenario.\n"
     L"--scenario FILE\tThe simulated reader plays FILE (see docs/scenario.md).\n"
     L"--hardware\tA real reader: the vendor's SDK beside the module.\n"
     L"--simulator FILE\tThe simulated reader that plays the scenario (default: the SDK beside the module; "
     L"with the SDK spy there, the library behind it, Lib160.vendor.dll).\n"
     L"--module FILE\tThe module to load (default: the one beside this program).\n"
     L"--lang en|zh\tThe window in English or in Chinese (default: the language of the user interface).\n"
     L"--slow-callbacks MS\tEach callback waits MS milliseconds before it returns, as a slow host's would.\n"
     L"--help\tShows this message."},
    {Text::kNeedsValue, L"%1 needs a value."},
    {Text::kUnknownOption, L"Unknown option '%1'."},
    {Text::kBadSlowCallbacks, L"--slow-callbacks needs milliseconds from 0 to 60000."},
    {Text::kBadLanguage, L"--lang takes en or zh."},
    {Text::kScenarioWithHardware, L"--scenario plays on the simulated reader; it does not go with --hardware."},
    {Text::kSimulatorWithHardware, L"--simulator names the simulated reader; it does not go with --hardware."},
};

constexpr Entry kChinese[] = {
    {Text::kTitle, L"reader_dravik 读卡查看器"},
    {Text::kStatusSeparator, L"   |   "},
    {Text::kModuleLoaded, L"模块：已加载"},
    {Text::kModuleNotLoaded, L"模块：未加载"},
    {Text::kSdkFound, L"SDK：已找到"},
    {Text::kSdkMissing, L"SDK：缺失"},
    {Text::kDeviceOpen, L"设备：已打开"},
    {Text::kDeviceNotOpen, L"设备：未能打开"},
    {Text::kDeviceSilent, L"设备：无响应"},
    {Text::kDeviceClosed, L"设备：已关闭"},
    {Text::kPollingOn, L"轮询：开"},
    {Text::kPollingOff, L"轮询：关"},
    {Text::kDiscernOn, L"识别：开"},
    {Text::kDiscernOff, L"识别：关"},
    {Text::kScenarioPlaying, L"场景：播放中"},
    {Text::kScenarioEnded, L"场景：已结束"},
    {Text::kRealReader, L"真实读卡器"},
    {Text::kStatusClosing, L"正在关闭"},
    {Text::kStopPolling, L"停止轮询(&P)"},
    {Text::kStartPolling, L"开始轮询(&P)"},
    {Text::kStopDiscern, L"停止识别(&D)"},
    {Text::kStartDiscern, L"开始识别(&D)"},
    {Text::kReadOnce, L"读卡一次(&R)"},
    {Text::kSavePhoto, L"保存照片(&S)..."},
    {Text::kCopyFields, L"复制信息(&C)"},
    {Text::kRetry, L"重试(&T)"},
    {Text::kCopyList, L"复制列表(&L)"},
    {Text::kSaveList, L"另存为 CSV(&V)..."},
    {Text::kOk, L"确定"},
    {Text::kCardGroup, L"身份证"},
    {Text::kLabelName, L"姓名"},
    {Text::kLabelSex, L"性别"},
    {Text::kLabelNation, L"民族"},
    {Text::kLabelBorn, L"出生"},
    {Text::kLabelAddress, L"住址"},
    {Text::kLabelIdNumber, L"公民身份号码"},
    {Text::kLabelIssuedBy, L"签发机关"},
    {Text::kLabelValidFrom, L"有效期起"},
    {Text::kLabelValidUntil, L"有效期止"},
    {Text::kLongTermSuffix, L""},
    {Text::kNoPhoto, L"无照片"},
    {Text::kCardReadAt, L"读取于 %1"},
    {Text::kCardReadFailed, L"%1 读卡失败；显示的是 %2 读取的身份证"},
    {Text::kCardReadFailedNoneYet, L"%1 读卡失败；尚未读到身份证"},
    {Text::kListLabel, L"卡事件（最新在前）：%1 条（保留最新的 %2 条）"},
    {Text::kColumnTime, L"时间"},
    {Text::kColumnKind, L"类型"},
    {Text::kColumnIdentifier, L"标识"},
    {Text::kColumnNumber, L"卡号"},
    {Text::kKindCpu, L"CPU 卡"},
    {Text::kKindMemory, L"存储卡"},
    {Text::kKindM1, L"M1 卡"},
    {Text::kKindMag, L"磁条卡"},
    {Text::kKindIdCard, L"身份证"},
    {Text::kKindUnknown, L"未知"},
    {Text::kUnknownEvent, L"事件 %1"},
    {Text::kReadFailedRow, L"（读卡失败）"},
    {Text::kOpenedSimulator, L"模块 %1；模拟读卡器正在播放 %2（%3 个动作）"},
    {Text::kOpenedHardware, L"模块 %1；读卡器 SDK %2"},
    {Text::kBuiltInDemo, L"内置演示"},
    {Text::kCannotLoadModule, L"无法加载读卡模块：%1"},
    {Text::kCannotLoadSimulator, L"无法加载模拟读卡器：%1"},
    {Text::kBadScenario, L"无法播放场景：%1"},
    {Text::kDeviceDidNotOpen, L"读卡器未能打开：%1"},
    {Text::kReopening, L"正在重新打开读卡器……"},
    {Text::kWorkersDidNotStart, L"模块未能启动卡片轮询和身份证识别。"},
    {Text::kStopPollingFailed, L"停止轮询失败（ReaderStop）。"},
    {Text::kStartPollingFailed, L"开始轮询失败（ReaderStart）：读卡器忙，请重试。"},
    {Text::kStopDiscernFailed, L"停止识别失败（StopIdCardDiscern）。"},
    {Text::kStartDiscernFailed, L"开始识别失败（DiscernIdCard）：读卡器忙，请重试。"},
    {Text::kCardRead, L"身份证已读取。"},
    {Text::kReadFailed, L"%1 读卡失败。显示的是 %2 读取的身份证。"},
    {Text::kReadFailedNoCardYet, L"%1 读卡失败。"},
    {Text::kDeviceSilentMessage, L"读卡器无响应：自 %1 起对它的每次调用都失败。"},
    {Text::kDeviceAnswersAgain, L"读卡器已恢复响应（%1）。"},
    {Text::kPhotoSaved, L"照片已保存到 %1"},
    {Text::kPhotoNotSaved, L"无法将照片保存到 %1"},
    {Text::kPhotoUnreadable, L"无法读取照片：%1"},
    {Text::kFieldsCopied, L"信息已复制。"},
    {Text::kListCopied, L"列表（%1 行）已按 CSV 格式复制。"},
    {Text::kListSaved, L"列表（%1 行）已保存到 %2"},
    {Text::kListNotSaved, L"无法将列表保存到 %1"},
    {Text::kNoClipboard, L"无法打开剪贴板。"},
    {Text::kClosing, L"正在关闭：停止读卡器……"},
    {Text::kBitmapFilter, L"位图文件 (*.bmp)|*.bmp|"},
    {Text::kCsvFilter, L"CSV 文件 (*.csv)|*.csv|"},
    {Text::kUsageTitle, L"reader-viewer：用法"},
    {Text::kUsageLine,
     L"reader-viewer [--scenario FILE | --hardware] [--simulator FILE] [--module FILE] [--lang en|zh] "
     L"[--slow-callbacks MS]"},
    {Text::kUsageOptions,
     L"（无选项）\t模拟读卡器播放内置的演示场景。\n"
     L"--scenario FILE\t模拟读卡器播放 FILE（见 docs/scenario.md）。\n"
     L"--hardware\t真实读卡器：使用模块旁边的厂商 SDK。\n"
     L"--simulator FILE\t播放场景的模拟读卡器（默认：模块旁边的 SDK；若那里是 SDK 监视器，"
     L"则为它背后的库 Lib160.vendor.dll）。\n"
     L"--module FILE\t要加载的模块（默认：本程序旁边的模块）。\n"
     L"--lang en|zh\t窗口使用英文或中文（默认：用户界面的语言）。\n"
     L"--slow-callbacks MS\t每个回调在返回前等待 MS 毫秒，如同慢速的宿主程序。\n"
     L"--help\t显示本说明。"},
    {Text::kNeedsValue, L"%1 需要一个值。"},
    {Text::kUnknownOption, L"未知选项“%1”。"},
    {Text::kBadSlowCallbacks, L"--slow-callbacks 需要 0 到 60000 之间的毫秒数。"},
    {Text::kBadLanguage, L"--lang 只接受 en 或 zh。"},
    {Text::kScenarioWithHardware, L"--scenario 只用于模拟读卡器，不能与 --hardware 同用。"},
    {Text::kSimulatorWithHardware, L"--simulator 指定模拟读卡器，不能与 --hardware 同用。"},
};

// Each table has every text, in the order of Text, so that T is an index.
constexpr bool Complete(const Entry *table, size_t size) {
    if (size != static_cast<size_t>(Text::kCount)) return false;
    for (size_t i = 0; i < size; ++i) {
        if (static_cast<size_t>(table[i].id) != i || table[i].text == nullptr) return false;
    }
    return true;
}
static_assert(Complete(kEnglish, std::size(kEnglish)), "the English table lacks a text or is out of order");
static_assert(Complete(kChinese, std::size(kChinese)), "the Chinese table lacks a text or is out of order");

Language g_language = Language::kEnglish;

}  // namespace

Language LanguageFor(LANGID uiLanguage) {
    return PRIMARYLANGID(uiLanguage) == LANG_CHINESE ? Language::kChinese : Language::kEnglish;
}

bool ParseLanguage(const std::wstring &name, Language &language) {
    if (name == L"en") {
        language = Language::kEnglish;
    } else if (name == L"zh") {
        language = Language::kChinese;
    } else {
        return false;
    }
    return true;
}

void UseLanguage(Language language) {
    g_language = language;
}

Language CurrentLanguage() {
    return g_language;
}

const wchar_t *T(Text text) {
    const Entry *table = g_language == Language::kChinese ? kChinese : kEnglish;
    return table[static_cast<size_t>(text)].text;
}

std::wstring Format(Text text, std::initializer_list<std::wstring> arguments) {
    std::wstring out;
    for (const wchar_t *p = T(text); *p != 0; ++p) {
        const size_t n = p[1] >= L'1' && p[1] <= L'9' ? static_cast<size_t>(p[1] - L'1') : arguments.size();
        if (*p == L'%' && n < arguments.size()) {
            out += *(arguments.begin() + n);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace viewer
