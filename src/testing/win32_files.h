#pragma once

// What the Windows tests share beside testing/temp_dir.h: small helpers over
// the wide API, which reach a file by its UTF-16 name without the C runtime
// in between.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvix::win32_test {

namespace fs = std::filesystem;

// Creates or replaces a file holding `content`.
inline bool write_bytes(const fs::path& path, std::string_view content) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == content.size();
}

// A file's whole content; empty when it cannot be read.
inline std::string read_bytes(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

inline DWORD attributes(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

// The names in a directory that begin as temporary files' names do.
inline std::vector<std::wstring> temporaries(const fs::path& dir) {
    std::vector<std::wstring> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::wstring name = entry.path().filename().native();
        if (name.starts_with(L".quorvix-tmp-")) out.push_back(name);
    }
    return out;
}

}  // namespace quorvix::win32_test
