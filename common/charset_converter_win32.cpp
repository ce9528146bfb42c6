// The Windows form of the one charset converter: the Win32 code-page API
// (MultiByteToWideChar / WideCharToMultiByte), with every code page named
// explicitly, never the process's ANSI page. Bad input is handled the way the
// iconv form handles it, so both builds map every byte sequence alike: the
// input is cut into characters here, each bad byte is one replacement, and a
// character cut short at the end of a stretch is one replacement that ends it.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "common/charset_converter.h"

namespace brenvik {
namespace {

constexpr UINT kUtf16Le = 1200;  // handled here: the API converts only to and from 8-bit pages
constexpr UINT kUtf16Be = 1201;
constexpr UINT kGb18030 = 54936;

struct PageName {
    const char* name;
    UINT codePage;
    bool asciiCompatible;  // every byte below 0x80 outside a character is that ASCII character
};
constexpr PageName kPages[] = {
    {"UTF-8", CP_UTF8, true},    {"CP936", 936, true},          {"GBK", 936, true},
    {"GB18030", kGb18030, true}, {"BIG5", 950, true},           {"SHIFT_JIS", 932, false},
    {"EUC-KR", 51949, true},     {"ISO-8859-1", 28591, true},   {"CP1252", 1252, true},
    {"ASCII", 20127, true},      {"UTF-16LE", kUtf16Le, false}, {"UTF-16BE", kUtf16Be, false},
};

const PageName* FindPage(const char* charset) {
    for (const PageName& p : kPages)
        if (std::strcmp(p.name, charset) == 0) return &p;
    return nullptr;
}

// Windows' code page 936 gives its user-defined areas (AAA1-AFFE, F8A1-FEFE,
// A140-A7A0) the private-use characters U+E000 on; the page as iconv knows it
// has none of them, in either direction.
bool IsOutsidePage(UINT page, char16_t unit) {
    return page == 936 && unit >= 0xE000 && unit <= 0xF8FF;
}
bool HasOutsidePage(UINT page, std::u16string_view units) {
    if (page != 936) return false;
    for (char16_t u : units)
        if (IsOutsidePage(page, u)) return true;
    return false;
}

bool IsAvailable(const PageName& page) {
    return page.codePage == kUtf16Le || page.codePage == kUtf16Be ||
           IsValidCodePage(page.codePage) != 0;
}

unsigned char Byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

enum class Shape { Complete, Illegal, CutShort };

// How many bytes the character starting at `at` spans, and whether they are all there.
Shape CharacterAt(UINT page, std::string_view in, std::size_t at, std::size_t& length) {
    const unsigned char lead = Byte(in, at);
    const std::size_t left = in.size() - at;
    if (page == CP_UTF8) {
        if (lead < 0x80) return length = 1, Shape::Complete;
        if (lead < 0xC2 || lead > 0xF4) return Shape::Illegal;
        length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        for (std::size_t k = 1; k < length; ++k) {
            if (k >= left) return Shape::CutShort;
            if (!IsContinuation(Byte(in, at + k))) return Shape::Illegal;
        }
        return Shape::Complete;
    }
    if (page == kUtf16Le || page == kUtf16Be) {
        if (left < 2) return Shape::CutShort;
        const unsigned char high = page == kUtf16Le ? Byte(in, at + 1) : lead;
        if (high >= 0xD8 && high <= 0xDB) {
            if (left < 4) return Shape::CutShort;
            const unsigned char next = page == kUtf16Le ? Byte(in, at + 3) : Byte(in, at + 2);
            if (next < 0xDC || next > 0xDF) return Shape::Illegal;
            return length = 4, Shape::Complete;
        }
        if (high >= 0xDC && high <= 0xDF) return Shape::Illegal;
        return length = 2, Shape::Complete;
    }
    if (page == kGb18030 && lead >= 0x81 && lead <= 0xFE && left >= 2 && Byte(in, at + 1) >= 0x30 &&
        Byte(in, at + 1) <= 0x39) {
        if (left < 4) return Shape::CutShort;
        return length = 4, Shape::Complete;
    }
    if (IsDBCSLeadByteEx(page == kGb18030 ? 936 : page, lead)) {
        if (left < 2) return Shape::CutShort;
        return length = 2, Shape::Complete;
    }
    return length = 1, Shape::Complete;
}

// The UTF-16 code units of a well-formed character, or false when the page has none for it.
bool DecodeCharacter(UINT page, std::string_view bytes, std::u16string& out) {
    if (page == kUtf16Le || page == kUtf16Be) {
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
            const unsigned lo = page == kUtf16Le ? Byte(bytes, k) : Byte(bytes, k + 1);
            const unsigned hi = page == kUtf16Le ? Byte(bytes, k + 1) : Byte(bytes, k);
            out += static_cast<char16_t>(hi << 8 | lo);
        }
        return true;
    }
    if (bytes.size() == 1 && Byte(bytes, 0) < 0x80 && page != 20127) {
        out += static_cast<char16_t>(bytes[0]);
        return true;
    }
    wchar_t units[4];
    const int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), units, 4);
    if (n <= 0) return false;
    const std::u16string_view decoded(reinterpret_cast<const char16_t*>(units),
                                      static_cast<std::size_t>(n));
    if (HasOutsidePage(page, decoded)) return false;
    out.append(decoded);
    return true;
}

// Well-formed input, the common case, converts in one call.
bool WholeStretch(UINT page, std::string_view in, std::u16string& out) {
    const int size = static_cast<int>(in.size());
    const int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
    if (n <= 0) return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), size,
                        reinterpret_cast<wchar_t*>(out.data() + at), n);
    if (HasOutsidePage(page, std::u16string_view(out).substr(at))) {
        out.resize(at);
        return false;
    }
    return true;
}

// Decodes one stretch: a bad byte becomes `replacement` and is skipped; a
// character cut short at the end becomes one `replacement` and ends the stretch.
void DecodeStretch(UINT page, std::string_view in, char16_t replacement, std::u16string& out) {
    if (page != kUtf16Le && page != kUtf16Be && page != 20127 && WholeStretch(page, in, out))
        return;
    std::size_t at = 0;
    while (at < in.size()) {
        std::size_t length = 0;
        const Shape shape = CharacterAt(page, in, at, length);
        if (shape == Shape::CutShort) {
            out += replacement;
            return;
        }
        if (shape == Shape::Complete && DecodeCharacter(page, in.substr(at, length), out)) {
            at += length;
            continue;
        }
        out += replacement;
        ++at;
    }
}

// The bytes of one code point (one or two units) in `page`; false when the page lacks it.
bool EncodeCharacter(UINT page, std::u16string_view units, std::string& out) {
    if (HasOutsidePage(page, units)) return false;
    if (page == kUtf16Le || page == kUtf16Be) {
        for (char16_t u : units) {
            const char lo = static_cast<char>(u & 0xFF);
            const char hi = static_cast<char>(u >> 8);
            out += page == kUtf16Le ? lo : hi;
            out += page == kUtf16Le ? hi : lo;
        }
        return true;
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    const bool utf8 = page == CP_UTF8;
    const int n = WideCharToMultiByte(page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS,
                                      reinterpret_cast<const wchar_t*>(units.data()),
                                      static_cast<int>(units.size()), bytes, sizeof bytes, nullptr,
                                      utf8 ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.append(bytes, static_cast<std::size_t>(n));
    return true;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Text without lone surrogates and without characters the page lacks converts in one call.
bool WholeStretch(UINT page, std::u16string_view text, std::string& out) {
    if (HasOutsidePage(page, text)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            ++i;
        else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
            return false;
    }
    const bool utf8 = page == CP_UTF8;
    const auto* units = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    BOOL* used = utf8 ? nullptr : &usedDefault;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(page, flags, units, size, nullptr, 0, nullptr, used);
    if (n <= 0 || usedDefault) return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    WideCharToMultiByte(page, flags, units, size, out.data() + at, n, nullptr, nullptr);
    return true;
}

void EncodeStretch(UINT page, std::u16string_view text, char replacement, std::string& out) {
    if (page != kUtf16Le && page != kUtf16Be && page != 20127 && WholeStretch(page, text, out))
        return;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        if (IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1]))
            length = 2;
        const bool lone = length == 1 && (IsHighSurrogate(text[at]) || IsLowSurrogate(text[at]));
        if (lone || !EncodeCharacter(page, text.substr(at, length), out)) out += replacement;
        at += length;
    }
}

}  // namespace

bool DecodeCharset(std::string_view bytes, const char* charset, char16_t replacement,
                   std::u16string& out) {
    out.clear();
    const PageName* page = FindPage(charset);
    if (!page || !IsAvailable(*page)) return false;
    if (!page->asciiCompatible) {
        DecodeStretch(page->codePage, bytes, replacement, out);
        return true;
    }
    auto high = [&](std::size_t i) { return Byte(bytes, i) >= 0x80; };
    std::size_t i = 0;
    while (i < bytes.size()) {
        for (; i < bytes.size() && !high(i); ++i) out += static_cast<char16_t>(bytes[i]);
        // A byte of 0x80 or above is taken together with the byte after it, so
        // that no character is ever split.
        const std::size_t start = i;
        while (i < bytes.size() && high(i)) i += 2;
        i = std::min(i, bytes.size());
        if (i > start)
            DecodeStretch(page->codePage, bytes.substr(start, i - start), replacement, out);
    }
    return true;
}

bool EncodeCharset(std::u16string_view text, const char* charset, char replacement,
                   std::string& out) {
    out.clear();
    const PageName* page = FindPage(charset);
    if (!page || !IsAvailable(*page)) return false;
    if (!page->asciiCompatible) {
        EncodeStretch(page->codePage, text, replacement, out);
        return true;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        for (; i < text.size() && text[i] < 0x80; ++i) out += static_cast<char>(text[i]);
        const std::size_t start = i;
        while (i < text.size() && text[i] >= 0x80) ++i;
        if (i > start)
            EncodeStretch(page->codePage, text.substr(start, i - start), replacement, out);
    }
    return true;
}

bool IsKnownCharset(const char* charset) {
    const PageName* page = FindPage(charset);
    return page && IsAvailable(*page);
}

}  // namespace brenvik
