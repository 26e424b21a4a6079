// The spy's platform part on Windows.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/paths_windows.h"
#include "spy_platform.h"

namespace spyplat {

const char kVendorFileName[] = "Lib160.vendor.dll";

namespace {

void Anchor() {}

HMODULE OwnModule(DWORD flags) {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags, reinterpret_cast<LPCSTR>(&Anchor), &self);
    return self;
}

// Security attributes that give the current user, and no one else, access:
// a protected DACL with one entry, so that nothing is inherited from the
// folder either.
class OwnerOnly {
public:
    explicit OwnerOnly(bool folder) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        m_user.resize(size);
        const bool got = size > 0 && GetTokenInformation(token, TokenUser, m_user.data(), size, &size);
        CloseHandle(token);
        if (!got) return;
        PSID sid = reinterpret_cast<TOKEN_USER *>(m_user.data())->User.Sid;
        m_acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        PACL acl = reinterpret_cast<PACL>(m_acl.data());
        const DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
        m_ok = InitializeAcl(acl, static_cast<DWORD>(m_acl.size()), ACL_REVISION) &&
               AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, folder ? GENERIC_ALL : FILE_ALL_ACCESS, sid) &&
               InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
               SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_descriptor;
        m_attributes.bInheritHandle = FALSE;
    }
    // Null when the descriptor could not be made: the file is not created.
    SECURITY_ATTRIBUTES *Attributes() { return m_ok ? &m_attributes : nullptr; }

private:
    std::vector<unsigned char> m_user;
    std::vector<unsigned char> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ok = false;
};

}  // namespace

std::string OwnPath() { return platform::LibraryFileOf(reinterpret_cast<const void *>(&Anchor)); }

void PinSelf() { OwnModule(GET_MODULE_HANDLE_EX_FLAG_PIN); }

// Settings in UTF-8, as paths are: a folder's name may lie outside the ANSI
// code page.
bool Environment(const char *name, std::string &value) {
    const std::wstring wideName = platform::Utf16(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) return false;
    std::wstring v(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), &v[0], size);
    if (n >= size) return false;
    v.resize(n);
    value = platform::Utf8(v);
    return true;
}

bool MakeFolder(const std::string &path) {
    OwnerOnly security(true);
    if (security.Attributes() != nullptr) CreateDirectoryW(platform::WidePath(path).c_str(), security.Attributes());
    return platform::IsFolder(path);
}

OwnerOnlyFile::~OwnerOnlyFile() {
    if (m_handle != kClosed) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool OwnerOnlyFile::Create(const std::string &path) {
    OwnerOnly security(false);
    if (security.Attributes() == nullptr) return false;
    // Others may read it while it grows (an editor, a copy), never write.
    HANDLE file = CreateFileW(platform::WidePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                              security.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool OwnerOnlyFile::Append(const char *data, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(m_handle), data, static_cast<DWORD>(size), &n, nullptr) || n == 0) {
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

unsigned long ThreadId() { return GetCurrentThreadId(); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

Stamp Now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char compact[32], readable[32];
    std::snprintf(compact, sizeof compact, "%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    std::snprintf(readable, sizeof readable, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return Stamp{compact, readable};
}

}  // namespace spyplat
