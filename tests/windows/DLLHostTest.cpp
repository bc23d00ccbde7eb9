// SPDX-License-Identifier: MIT
// A Windows host of "Tarnwick.DLL": loads it at run time as a host
// application does, finds the export by name and by ordinal 1, checks the
// files it writes byte for byte and reads its identity through the version
// API. Given a code page, fails unless the system's is that one, so that a
// run meant for a double-byte code page cannot skip its cases.
//   DLLHostTest [FOLDER_WITH_DLL [CODE_PAGE]]
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

std::wstring Repeat(const std::wstring& text, size_t times) {
    std::wstring repeated;
    for (size_t i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

std::string CodePageBytes(const std::wstring& text, UINT codePage) {
    const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) {
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size,
                            nullptr, nullptr);
    }
    return bytes;
}

// The file of note bytes without a space among them, 48 ticks a note, as
// the module's rule plays them: b - 127 above 127, and 255 as 127.
tarnwick::test::Bytes FileOfNotes(const std::string& bytes) {
    tarnwick::test::Bytes notes;
    for (const char c : bytes) {
        const uint8_t b = static_cast<uint8_t>(c);
        const uint8_t note = b < 128 ? b : b == 255 ? 127 : static_cast<uint8_t>(b - 127);
        notes.insert(notes.end(), {0x00, 0x90, note, 0x7F, 0x30, 0x80, note, 0x00});
    }
    return tarnwick::test::ExpectedFile(0, notes);
}

size_t NotesIn(const tarnwick::test::Bytes& file) {
    const size_t empty = tarnwick::test::EmptyFileSize();
    return file.size() > empty ? (file.size() - empty) / 8 : 0;
}

// Only the longest prefix of whole characters whose bytes fit the note text
// plays: no double-byte character or surrogate pair is split, and none that
// fits is left out. Kanji are two bytes in code page 932 and one '?' in
// 1252; a row of one code page runs only there.
void CheckLongTexts(Export function, const std::wstring& work, UINT codePage) {
    const std::wstring letter = L"A";
    const std::wstring kanji = L"\x6F22";
    const std::wstring kana = L"\xFF71";  // half-width, one byte above 127
    const std::wstring pair = L"\xD83C\xDFB5";
    // A pair is one '?' or two, as the system has it.
    const size_t pairBytes = CodePageBytes(pair, CP_ACP).size();
    if (codePage == 932) {
        Check(CodePageBytes(kanji, 932) == "\x8A\xBF", "code page 932: a kanji is 8A BF");
    }
    const struct {
        const char* name;
        std::wstring text;
        size_t kept;  // units
        UINT onlyIn;  // a code page, or 0 for every one
    } cases[] = {
        {"1999 letters", Repeat(letter, 1999), 1999, 0},
        {"2000 letters", Repeat(letter, 2000), 1999, 0},
        {"100000 letters", Repeat(letter, 100000), 1999, 0},
        {"1998 letters, a pair", Repeat(letter, 1998) + pair, pairBytes == 1 ? 2000u : 1998u, 0},
        {"2000 kanji", Repeat(kanji, 2000), 1999, 1252},
        {"1999 kanji", Repeat(kanji, 1999), 999, 932},
        {"1200 kanji", Repeat(kanji, 1200), 999, 932},
        {"100000 kanji", Repeat(kanji, 100000), 999, 932},
        {"999 kanji, two half-width kana", Repeat(kanji, 999) + kana + kana, 1000, 932},
        {"1000 letters, 1000 kanji", Repeat(letter, 1000) + Repeat(kanji, 1000), 1499, 932},
        {"1997 letters, a kanji", Repeat(letter, 1997) + kanji, 1998, 932},
        {"1998 letters, a kanji", Repeat(letter, 1998) + kanji, 1998, 932},
        {"a letter and a kanji, 1000 times", Repeat(letter + kanji, 1000), 1333, 932},
        {"1997 letters, a kanji, a pair", Repeat(letter, 1997) + kanji + pair, 1998, 932},
    };
    const std::wstring path = work + L"\\long.mid";
    for (const auto& c : cases) {
        if (c.onlyIn != 0 && c.onlyIn != codePage) {
            continue;
        }
        const std::string name = std::string(c.name) + " (code page " + std::to_string(codePage) + ")";
        Check(function(c.text.c_str(), 48, path.c_str(), 0) == 999, name + ": result 999");
        const tarnwick::test::Bytes written = ReadAll(path);
        const tarnwick::test::Bytes wanted = FileOfNotes(CodePageBytes(c.text.substr(0, c.kept), CP_ACP));
        Check(written == wanted, name + ": " + std::to_string(NotesIn(written)) + " notes, want " +
                                     std::to_string(NotesIn(wanted)) +
                                     (NotesIn(written) == NotesIn(wanted) ? " (other bytes)" : ""));
        DeleteFileW(path.c_str());
    }
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A name with a lone surrogate is not valid UTF-16 and names no file: it is
// refused before the system is asked, so nothing is written (in a folder of
// its own, to see that nothing is) and the thread's last error stays as it
// was. That last is what tells under Wine, which refuses such a name itself.
// A pair names its file.
void CheckSurrogateNames(Export function, const std::wstring& work) {
    const std::wstring folder = work + L"\\names";
    CreateDirectoryW(folder.c_str(), nullptr);
    const struct {
        const char* name;
        const wchar_t* fileName;
        bool written;
    } cases[] = {
        {"a pair", L"a\xD83C\xDFB5", true},
        {"a high surrogate at the end", L"a\xD800", false},
        {"a high surrogate before a letter", L"a\xD800z", false},
        {"a high surrogate before another", L"a\xD800\xD800\xDC00", false},
        {"a low surrogate alone", L"\xDC00z", false},
        {"a low surrogate before a high", L"a\xDC00\xD800", false},
    };
    for (const auto& c : cases) {
        const std::wstring path = folder + L"\\" + c.fileName + L".mid";
        const std::string name = std::string("name with ") + c.name;
        constexpr DWORD untouched = 0x2A2A;
        SetLastError(untouched);
        Check(function(L"AB C", 48, path.c_str(), 0) == 999, name + ": result 999");
        if (!c.written) {
            const DWORD error = GetLastError();
            Check(error == untouched, name + ": refused before it is opened, but the last error is " +
                                          std::to_string(error));
        }
        const std::vector<std::wstring> files = FilesIn(folder);
        Check(files.size() == (c.written ? 1u : 0u),
              name + ": " + std::to_string(files.size()) + " files, want " + (c.written ? "1" : "0"));
        for (const std::wstring& file : files) {
            DeleteFileW((folder + L"\\" + file).c_str());
        }
    }
    RemoveDirectoryW(folder.c_str());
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
    const UINT codePage = GetACP();
    std::printf("code page %u\n", codePage);
    if (argc > 2) {
        Check(codePage == std::strtoul(argv[2], nullptr, 10),
              std::string("the system's code page is ") + argv[2]);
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

    CheckLongTexts(byName, work, codePage);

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
    CheckSurrogateNames(byName, work);

    CheckVersionResource(dllPath);
    RemoveDirectoryW(work.c_str());
    FreeLibrary(module);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
