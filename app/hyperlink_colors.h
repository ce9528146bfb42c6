#pragma once

namespace brenvik {

// The hyperlink's text colors; whichever toolkit draws the link picks by
// LinkTextColor, so the rule lives here once.
struct Rgb {
    int red;
    int green;
    int blue;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kLinkNormalColor{0, 0, 255};
inline constexpr Rgb kLinkPointerOverColor{51, 153, 255};
inline constexpr Rgb kLinkOpenedColor{128, 0, 0};

// The pointer color wins over the opened color.
constexpr Rgb LinkTextColor(bool pointerOver, bool opened) {
    if (pointerOver) return kLinkPointerOverColor;
    return opened ? kLinkOpenedColor : kLinkNormalColor;
}

}  // namespace brenvik
