// The spy's platform part on Windows.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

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

std::string OwnPath() {
    HMODULE self = OwnModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    char path[MAX_PATH] = {};
    const DWORD n = self != nullptr ? GetModuleFileNameA(self, path, MAX_PATH) : 0;
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

void PinSelf() { OwnModule(GET_MODULE_HANDLE_EX_FLAG_PIN); }

bool Environment(const char *name, std::string &value) {
    const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) return false;
    std::string v(size, '\0');
    const DWORD n = GetEnvironmentVariableA(name, &v[0], size);
    if (n >= size) return false;
    v.resize(n);
    value = v;
    return true;
}

bool MakeFolder(const std::string &path) {
    OwnerOnly security(true);
    if (security.Attributes() != nullptr) CreateDirectoryA(path.c_str(), security.Attributes());
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ReadWholeFile(const std::string &path, std::string &bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes.clear();
    char chunk[65536];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &n, nullptr) != 0) && n > 0) bytes.append(chunk, n);
    CloseHandle(file);
    return ok;
}

OwnerOnlyFile::~OwnerOnlyFile() {
    if (m_handle != kClosed) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool OwnerOnlyFile::Create(const std::string &path) {
    OwnerOnly security(false);
    if (security.Attributes() == nullptr) return false;
    // Others may read it while it grows (an editor, a copy), never write.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, security.Attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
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
