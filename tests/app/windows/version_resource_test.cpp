// The resources of the built executables as Windows reads them: the version
// resource through GetFileVersionInfoW, in Chinese and English, and the
// application manifest.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "product_version.h"

namespace brenvik::testing {
namespace {

// Checks, for each built executable, that Windows reads back the expected version resource and
// manifest. kExecutables pairs each build path with the file name and descriptions expected of it.
// VersionInfoOf loads the whole version block once, and StringValue queries single strings out of
// that block, so one test can compare the fixed numbers and both string tables. The other test
// loads the file as a data module and scans its manifest text.
struct Executable {
    const wchar_t* path;
    const wchar_t* fileName;
    const wchar_t* descriptionZh;
    const wchar_t* descriptionEn;
};

// The paths come from build macros; each row's fileName must match OriginalFilename, and its two
// descriptions must match FileDescription in the Chinese and English blocks.
const Executable kExecutables[] = {
    {BRENVIK_TOOL_EXE, L"brenvik-shorturl.exe", L"Brenvik短网址生成器",
     L"Brenvik ShortURL: shortens web addresses"},
    {BRENVIK_CLIENT_EXE, L"brenvik-shorten.exe", L"Brenvik短网址命令行工具",
     L"Brenvik ShortURL command-line client"},
};

// Copies each char into a wchar_t one for one, which keeps the value only for ASCII input such as
// the version and publisher macros.
std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

// Returns the raw version block or an empty vector; a size of zero (no resource, or an unreadable
// file) and a failed read both end empty, which the caller treats as no resource.
std::vector<char> VersionInfoOf(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<char> data(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) data.clear();
    return data;
}

// Builds a query such as \StringFileInfo\040904B0\ProductName and copies the found string out of
// info; a missing entry or a zero length gives an empty string.
std::wstring StringValue(std::vector<char>& info, const std::wstring& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = L"\\StringFileInfo\\" + block + L"\\" + name;
    if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || length == 0) return {};
    return static_cast<const wchar_t*>(value);
}

TEST(VersionResourceTest, NamesProductVersionAndPublisherInChineseAndEnglish) {
    const std::wstring version = Widen(BRENVIK_VERSION_TEXT);
    const std::wstring publisher = Widen(BRENVIK_PUBLISHER);
    for (const Executable& exe : kExecutables) {
        SCOPED_TRACE(::testing::Message()
                     << "file: " << std::string(exe.path, exe.path + wcslen(exe.path)));
        std::vector<char> info = VersionInfoOf(exe.path);
        ASSERT_FALSE(info.empty()) << "no version resource";

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root query "\" gives the VS_FIXEDFILEINFO inside info, so fixed is usable only while
        // info lives.
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        const WORD numbers[] = {BRENVIK_VERSION_NUMBERS};
        EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(numbers[1], numbers[0])));
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(numbers[3], numbers[2])));
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

        struct Language {
            const wchar_t* block;
            const wchar_t* productName;
            const wchar_t* description;
        };
        // Both blocks must carry the same version, publisher and file name; only the product name
        // and the description differ by language.
        const Language languages[] = {{L"080404B0", L"Brenvik短网址生成器", exe.descriptionZh},
                                      {L"040904B0", L"Brenvik ShortURL", exe.descriptionEn}};
        for (const Language& language : languages) {
            SCOPED_TRACE(::testing::Message()
                         << "block: " << std::string(language.block, language.block + 8));
            EXPECT_EQ(StringValue(info, language.block, L"ProductName"), language.productName);
            EXPECT_EQ(StringValue(info, language.block, L"FileDescription"), language.description);
            EXPECT_EQ(StringValue(info, language.block, L"FileVersion"), version);
            EXPECT_EQ(StringValue(info, language.block, L"ProductVersion"), version);
            EXPECT_EQ(StringValue(info, language.block, L"CompanyName"), publisher);
            EXPECT_EQ(StringValue(info, language.block, L"OriginalFilename"), exe.fileName);
        }
    }
}

TEST(VersionResourceTest, ManifestRunsAsInvokerOnListedWindowsWithoutDpiAwareness) {
    for (const Executable& exe : kExecutables) {
        SCOPED_TRACE(::testing::Message()
                     << "file: " << std::string(exe.path, exe.path + wcslen(exe.path)));
        // Loading as a data file maps the resources without running the program's code.
        HMODULE module = LoadLibraryExW(exe.path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        // Resource type 24 is RT_MANIFEST, and ID 1 is the manifest a process uses when it starts.
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(found, nullptr) << "no manifest";
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // The manifest is copied out before FreeLibrary unmaps the module, because bytes points
        // into its image.
        const std::string manifest(bytes, SizeofResource(module, found));
        FreeLibrary(module);
        EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
        // Vista, 7, 8, 8.1 and 10/11.
        std::size_t supported = 0;
        // Counts every occurrence of the opening text; searching again from at + 1 moves past the
        // last match, so no match is counted twice.
        for (auto at = manifest.find("<supportedOS"); at != std::string::npos;
             at = manifest.find("<supportedOS", at + 1)) {
            ++supported;
        }
        EXPECT_EQ(supported, 5u);
        EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
        // Any dpiAware setting, true or false, fails this check, because only the substring is
        // searched for.
        EXPECT_EQ(manifest.find("dpiAware"), std::string::npos);
    }
}

}  // namespace
}  // namespace brenvik::testing
