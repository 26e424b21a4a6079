#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <vector>

#include "owner_only.h"

namespace testplat {

namespace {

std::vector<unsigned char> CurrentUser() {
    std::vector<unsigned char> user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    CloseHandle(token);
    return user;
}

std::string SidText(PSID sid) {
    char *text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string s(text);
    LocalFree(text);
    return s;
}

}  // namespace

bool OwnerOnly(const std::string &path, std::string &why) {
    DWORD size = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> descriptor(size);
    if (size == 0 || !GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) {
        why = "no security descriptor";
        return false;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted) || !present || acl == nullptr) {
        why = "no DACL: everyone may open it";
        return false;
    }
    const std::vector<unsigned char> user = CurrentUser();
    if (user.empty()) {
        why = "the current user is not known";
        return false;
    }
    PSID self = reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(acl, i, &ace)) continue;
        const ACE_HEADER *header = static_cast<const ACE_HEADER *>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart;
        // The system itself may open every file anyway; Wine, which can keep
        // no DACL where the file system has no extended attributes, shows one
        // made from the Unix mode with it.
        if (!EqualSid(sid, self) && !IsWellKnownSid(sid, WinLocalSystemSid)) {
            why = "entry " + std::to_string(i) + " allows " + SidText(sid) + ", not only " + SidText(self);
            return false;
        }
    }
    why = acl->AceCount == 0 ? "an empty DACL" : "";
    return acl->AceCount > 0;
}

}  // namespace testplat
