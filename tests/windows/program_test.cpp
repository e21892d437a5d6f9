// What vantor.exe carries, read from the file as Windows reads it: the system
// DLLs it needs (and nothing else beside it), the GUI subsystem, the manifest,
// the version resource with the product's identity and the icon sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "support/win_test_support.h"

namespace {

namespace fs = std::filesystem;

// Checks the built executable from two sides. The first test parses the raw bytes itself:
// read_image finds the PE headers, Image::offset turns virtual addresses into file positions, and
// imported_dlls walks the import table with both. The second maps the program as data and asks the
// Windows resource and version calls for the manifest, icon group and version strings. The program
// is not started in either test, so a missing DLL shows up as a failed expectation and not as a
// load error.
fs::path program() { return fs::path(VANTOR_BINARY_DIR) / L"vantor.exe"; }

// The cast to unsigned char matters because tolower is undefined for negative values, which a
// plain char above 127 would give.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// nt points into the buffer of bytes, so the two belong together: a copied Image would still point
// into the buffer of its source, and changing bytes leaves nt dangling.
struct Image {
    std::string bytes;
    const IMAGE_NT_HEADERS64* nt = nullptr;
    // File offset of a relative virtual address; npos when no section holds it.
    std::size_t offset(DWORD rva) const {
        // A section's data sits at a different place in the file than in memory. With
        // VirtualAddress 0x2000 and PointerToRawData 0x1000, the address 0x2010 becomes file
        // offset 0x1010.
        auto* sec = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++sec)
            if (rva >= sec->VirtualAddress && rva < sec->VirtualAddress + std::max(sec->Misc.VirtualSize, sec->SizeOfRawData))
                return rva - sec->VirtualAddress + sec->PointerToRawData;
        // Callers compare with npos before they use the result as an index.
        return std::string::npos;
    }
};

// Leaves nt null when the file is too short or does not begin as a DOS executable, so a caller has
// to check nt before anything else touches the headers.
Image read_image(const fs::path& p) {
    Image img;
    img.bytes = vantor::wintest::read_file(p);
    if (img.bytes.size() < sizeof(IMAGE_DOS_HEADER)) return img;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(img.bytes.data());
    // The NT headers have to end inside the bytes read, as the tests go on to read their fields
    // directly.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew + sizeof(IMAGE_NT_HEADERS64) > img.bytes.size()) return img;
    img.nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(img.bytes.data() + dos->e_lfanew);
    return img;
}

// Needs a non-null nt. Names are lower-cased because import tables spell them in mixed case, and
// the set merges a DLL that is listed twice.
std::set<std::string> imported_dlls(const Image& img) {
    std::set<std::string> out;
    const auto& dir = img.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::size_t at = img.offset(dir.VirtualAddress);
    // An address outside the sections gives npos and so an empty set; otherwise the walk stops
    // where a whole descriptor no longer fits in the file.
    for (; at != std::string::npos && at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= img.bytes.size();
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(img.bytes.data() + at);
        // The import table carries no count; a zeroed descriptor marks its end.
        if (d->Name == 0) break;
        std::size_t name = img.offset(d->Name);
        if (name == std::string::npos) break;
        out.insert(lower(img.bytes.c_str() + name));
    }
    return out;
}

TEST(Program, NeedsOnlyWhatWindowsShipsAndIsAGuiProgram) {
    Image img = read_image(program());
    // An assertion that ends the test, since the lines below dereference nt.
    ASSERT_NE(img.nt, nullptr) << program();
    // The 64-bit header layout used throughout fits only a PE32+ image, which this value confirms.
    EXPECT_EQ(img.nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(img.nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // Part of every Windows 10 and 11; the loader library is found at run time, never imported.
    const std::set<std::string> system = {
        "kernel32.dll", "user32.dll",   "advapi32.dll", "ole32.dll",   "shell32.dll", "shlwapi.dll",
        "ncrypt.dll",   "bcrypt.dll",   "crypt32.dll",  "wtsapi32.dll", "ws2_32.dll", "msvcrt.dll", "winhttp.dll",
        "api-ms-win-core-winrt-l1-1-0.dll", "api-ms-win-core-winrt-string-l1-1-0.dll",
    };
    auto dlls = imported_dlls(img);
    // Guards the loop below, which would pass without checking anything if the import walk had
    // found no DLL.
    EXPECT_TRUE(dlls.count("kernel32.dll"));
    for (const auto& d : dlls) EXPECT_TRUE(system.count(d)) << d << " is not part of Windows";
}

// Takes type before name, while FindResourceW wants name before type. A missing resource gives an
// empty string, and the result is a copy that outlives FreeLibrary.
std::string resource(HMODULE m, LPCWSTR type, LPCWSTR name) {
    HRSRC r = FindResourceW(m, name, type);
    if (!r) return {};
    HGLOBAL g = LoadResource(m, r);
    return std::string(static_cast<const char*>(LockResource(g)), SizeofResource(m, r));
}

TEST(Program, CarriesManifestIconAndProductIdentity) {
    // Mapped as data, the program runs no code and its imports are not resolved, yet the resource
    // functions accept the handle.
    HMODULE m = LoadLibraryExW(program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr);
    std::string manifest = resource(m, RT_MANIFEST, MAKEINTRESOURCEW(1));
    for (const char* part : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
                             "true/pm", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"", "level=\"asInvoker\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;

    // The icon group: 16 to 256 pixels (256 is stored as width 0).
    std::string group = resource(m, RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    // The group header is three 16-bit fields, six bytes, with the number of entries in the last
    // of them at offset 4.
    ASSERT_GE(group.size(), 6u);
    std::set<int> sizes;
    WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    // Entries are 14 bytes each, so entry 0 needs 20 bytes and entry 1 needs 34; a count larger
    // than the data stops here.
    for (WORD i = 0; i < count && 6u + 14u * (i + 1) <= group.size(); ++i) {
        // Read as unsigned, because a width of 128 would come out as -128 from a signed char.
        int w = static_cast<unsigned char>(group[6 + 14 * i]);
        sizes.insert(w == 0 ? 256 : w);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
    FreeLibrary(m);

    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(program().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // VerQueryValueW hands back pointers into this buffer, so it must outlive their use and they
    // are not freed.
    std::string info(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(program().c_str(), 0, size, info.data()));
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } strings[] = {
        {L"ProductName", L"vantor"},
        {L"ProductVersion", L"0.1.0"},
        {L"FileVersion", L"0.1.0"},
        {L"FileDescription", L"vantor 部门内部广告情报客户端"},
        {L"InternalName", L"com.vantor.desktop"},
        {L"PackageName", L"vantor-desktop"},
        {L"OriginalFilename", L"vantor.exe"},
    };
    for (const auto& s : strings) {
        // The block name is language and code page in hex; strings stored under another pair would
        // not be found.
        std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + s.key;
        wchar_t* value = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len)) << path.size();
        EXPECT_EQ(std::wstring(value), s.value) << static_cast<int>(path.size());
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // Each half holds two 16-bit numbers, the higher part first: 0.1 is (0 << 16) | 1, and the
    // remaining 0.0 is 0.
    EXPECT_EQ(fixed->dwProductVersionMS, (0u << 16) | 1u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
}

}  // namespace
