#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// Qt's moc cannot read the form's names as identifiers; it needs nothing here.
#ifndef Q_MOC_RUN

namespace brenvik {

// The nine controls of the main window, named as the form names them. The
// order is the creation order, which is also the Tab order of the focusable
// ones: 编辑框1, 编辑框2, 按钮2, 编辑框3, 按钮1.
enum class ControlId : std::size_t {
    标签1,
    编辑框1,
    标签2,
    编辑框2,
    按钮2,
    编辑框3,
    按钮1,
    超级链接框1,
    超级链接框2,
};
inline constexpr std::size_t kControlCount = 9;

constexpr std::size_t IndexOf(ControlId id) { return static_cast<std::size_t>(id); }

enum class ControlKind { Label, LineEdit, MultiLineEdit, PushButton, Hyperlink };

// One control of the main window as the form describes it. Names and texts are
// UTF-8; positions are pixels from the top-left corner of the client area.
struct ControlDescription {
    ControlId id;
    std::string_view name;
    ControlKind kind;
    int x;
    int y;
    int width;
    int height;
    std::string_view text;
};

// Indexed by ControlId.
inline constexpr std::array<ControlDescription, kControlCount> kMainWindowControls = {{
    {ControlId::标签1, "标签1", ControlKind::Label, 13, 12, 59, 24, "缩短网址："},
    {ControlId::编辑框1, "编辑框1", ControlKind::LineEdit, 80, 16, 328, 20, ""},
    {ControlId::标签2, "标签2", ControlKind::Label, 14, 40, 136, 24, "自定义短网址(至少1位)"},
    {ControlId::编辑框2, "编辑框2", ControlKind::LineEdit, 157, 43, 163, 20, ""},
    {ControlId::按钮2, "按钮2", ControlKind::PushButton, 328, 41, 80, 24, "生成"},
    {ControlId::编辑框3, "编辑框3", ControlKind::MultiLineEdit, 16, 76, 304, 28, ""},
    {ControlId::按钮1, "按钮1", ControlKind::PushButton, 328, 78, 80, 26, "打开"},
    {ControlId::超级链接框1, "超级链接框1", ControlKind::Hyperlink, 16, 107, 80, 24,
     "Tarnwell社区"},
    {ControlId::超级链接框2, "超级链接框2", ControlKind::Hyperlink, 328, 107, 80, 24,
     "联系Brenvik"},
}};

constexpr bool TableIsIndexedById() {
    for (std::size_t i = 0; i < kMainWindowControls.size(); ++i) {
        if (IndexOf(kMainWindowControls[i].id) != i) return false;
    }
    return true;
}
static_assert(TableIsIndexedById());

constexpr const ControlDescription& DescriptionOf(ControlId id) {
    return kMainWindowControls[IndexOf(id)];
}

// The control the form calls `name` (UTF-8), for tests and tools that read the
// form by name; the program itself always goes by ControlId.
constexpr std::optional<ControlId> FindControl(std::string_view name) {
    for (const ControlDescription& description : kMainWindowControls) {
        if (description.name == name) return description.id;
    }
    return std::nullopt;
}

constexpr bool IsEditBox(ControlId id) {
    const ControlKind kind = DescriptionOf(id).kind;
    return kind == ControlKind::LineEdit || kind == ControlKind::MultiLineEdit;
}

// The smallest client area that holds every control: the right and bottom
// edges of the layout.
struct ClientSize {
    int width;
    int height;
};
constexpr ClientSize LayoutExtent() {
    ClientSize extent{0, 0};
    for (const ControlDescription& d : kMainWindowControls) {
        if (d.x + d.width > extent.width) extent.width = d.x + d.width;
        if (d.y + d.height > extent.height) extent.height = d.y + d.height;
    }
    return extent;
}

// The window's outer size, frame and title bar included.
inline constexpr int kWindowOuterWidth = 422;
inline constexpr int kWindowOuterHeight = 175;

// Where the outer top-left corner goes on a screen of the given size: centered
// on the whole screen, the division rounding towards zero.
struct WindowOrigin {
    int left;
    int top;
};
constexpr WindowOrigin CenteredOrigin(int screenWidth, int screenHeight) {
    return {(screenWidth - kWindowOuterWidth) / 2, (screenHeight - kWindowOuterHeight) / 2};
}

}  // namespace brenvik

#endif  // Q_MOC_RUN
