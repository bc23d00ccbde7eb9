// SPDX-License-Identifier: MIT
// A Windows host of "Tarnwick.DLL": loads it at run time as a host
// application does, finds the export by name and by ordinal 1, checks the
// files it writes byte for byte and reads its identity through the version
// API.   DLLHostTest [FOLDER_WITH_DLL]
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "tarnwick/Version.h"
#include "tarnwick/tarnwick.h"
#include "tests/Bytes.h"
#include "tests/WorkedExamples.h"

namespace {

#define TARNWICK_WIDEN(text) L##text
#define TARNWICK_WIDE(text) TARNWICK_WIDEN(text)

using Export = int32_t (*)(const wchar_t*, int32_t, const wchar_t*, int32_t);
// The public header declares the export with Windows' own wide strings.
static_assert(std::is_same<decltype(&WriteMIDIInstruments), Export>::value,
              "tarnwick.h declares the export as hosts call it");

int passed = 0;
int failed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

tarnwick::test::Bytes ReadAll(const std::wstring& path) {
    return tarnwick::test::ReadFileBytes(_wfopen(path.c_str(), L"rb"));
}

void CheckVersionResource(const std::wstring& dllPath) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(dllPath.c_str(), &ignored);
    Check(size > 0, "the DLL has a version resource");
    if (size == 0) {
        return;
    }
    std::vector<uint8_t> block(size);
    Check(GetFileVersionInfoW(dllPath.c_str(), 0, size, block.data()) != 0, "GetFileVersionInfoW");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        Check(fixed->dwSignature == 0xFEEF04BD, "fixed file info signature");
        constexpr DWORD high = TARNWICK_VERSION_MAJOR << 16 | TARNWICK_VERSION_MINOR;
        constexpr DWORD low = TARNWICK_VERSION_PATCH << 16 | TARNWICK_VERSION_TWEAK;
        Check(fixed->dwFileVersionMS == high && fixed->dwFileVersionLS == low,
              "file version " TARNWICK_VERSION_STRING);
        Check(fixed->dwProductVersionMS == high && fixed->dwProductVersionLS == low,
              "product version " TARNWICK_VERSION_STRING);
        Check(fixed->dwFileType == VFT_DLL, "file type DLL");
    } else {
        Check(false, "fixed file info");
    }
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {
        {L"FileVersion", TARNWICK_WIDE(TARNWICK_VERSION_COMMAS)},
        {L"ProductVersion", TARNWICK_WIDE(TARNWICK_VERSION_COMMAS)},
        {L"FileDescription", L"Tarnwick DLL"},
        {L"InternalName", L"Tarnwick"},
        {L"OriginalFilename", L"Tarnwick.DLL"},
        {L"ProductName", L"Tarnwick Dynamic Link Library"},
    };
    for (const auto& s : strings) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name;
        wchar_t* value = nullptr;
        UINT chars = 0;
        const bool found =
            VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars) && value;
        const std::wstring name(s.name);
        Check(found && std::wstring(value) == s.value,
              "version string " + std::string(name.begin(), name.end()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::wstring folder = L".";
    if (argc > 1) {
        const std::string given = argv[1];
        folder.assign(given.begin(), given.end());
    }
    const std::wstring dllPath = folder + L"\\Tarnwick.DLL";
    HMODULE module = LoadLibraryW(dllPath.c_str());
    Check(module != nullptr, "LoadLibraryW(Tarnwick.DLL)");
    if (module == nullptr) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    const auto byName = reinterpret_cast<Export>(
        reinterpret_cast<void*>(GetProcAddress(module, "WriteMIDIInstruments")));
    const auto byOrdinal = reinterpret_cast<Export>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    Check(byName != nullptr, "export found by name");
    Check(byOrdinal != nullptr && byOrdinal == byName, "ordinal 1 is WriteMIDIInstruments");
    Check(GetProcAddress(module, MAKEINTRESOURCEA(2)) == nullptr, "no second export");
    if (byName == nullptr || byOrdinal == nullptr) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }

    wchar_t tempBase[MAX_PATH];
    GetTempPathW(MAX_PATH, tempBase);
    const std::wstring work = std::wstring(tempBase) + L"tarnwick-dll-test-" +
                              std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(work.c_str(), nullptr);

    int call = 0;
    for (const tarnwick::test::WorkedExample& example : tarnwick::test::WorkedExamples()) {
        for (Export function : {byName, byOrdinal}) {
            const std::wstring path = work + L"\\example" + std::to_wstring(++call) + L".mid";
            const std::wstring text = Wide(example.text);
            const int32_t result = function(text.c_str(), example.duration, path.c_str(), example.instrument);
            Check(result == 999, std::string(example.name) + ": result 999");
            const std::string written = tarnwick::test::ToHex(ReadAll(path));
            Check(written == example.File(), std::string(example.name) + ": bytes\n  got  " +
                                                 written + "\n  want " + example.File());
            DeleteFileW(path.c_str());
        }
    }

    // Only the first 1999 converted bytes play, through the system's conversion too.
    for (size_t length : {1999u, 2000u, 100000u}) {
        const std::wstring path = work + L"\\long.mid";
        const std::wstring text(length, L'A');
        Check(byName(text.c_str(), 1, path.c_str(), 0) == 999, "long text: result 999");
        Check(ReadAll(path).size() == tarnwick::test::EmptyFileSize() + 1999 * 8,
              "long text of " + std::to_string(length) + ": 1999 notes");
        DeleteFileW(path.c_str());
    }

    // A name outside the code page opens the file it names.
    const std::wstring unicodeName = work + L"\\\u00E9\u20AC\u4E2D.mid";
    Check(byName(L"A", 1, unicodeName.c_str(), 0) == 999, "unicode name: result 999");
    Check(ReadAll(unicodeName).size() == 63, "unicode name: the file it names, 63 bytes");
    DeleteFileW(unicodeName.c_str());

    // Paths that cannot be opened: 999 and no file.
    const std::wstring missing = work + L"\\missing\\out.mid";
    Check(byName(L"AB C", 48, missing.c_str(), 0) == 999, "missing folder: result 999");
    Check(!Exists(missing), "missing folder: no file");
    Check(byName(L"AB C", 48, work.c_str(), 0) == 999, "folder as path: result 999");
    Check(byName(L"AB C", 48, L"", 0) == 999, "empty path: result 999");
    Check(byName(L"AB C", 48, nullptr, 0) == 999, "no path: result 999");
    Check(byName(nullptr, 48, nullptr, 0) == 999, "nothing: result 999");

    CheckVersionResource(dllPath);
    RemoveDirectoryW(work.c_str());
    FreeLibrary(module);
    std::printf("code page %u\n", GetACP());
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
