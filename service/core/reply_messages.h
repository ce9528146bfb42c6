/*
 * Holds the reply texts as constants shared by the checks and by the create path, in groups:
 * success, address rules, alias rules and request errors.
 */
#pragma once

// The Chinese texts of the service's replies. The desktop tool shows "message" as it
// stands, so each rejection names the rule that was broken.
namespace brenvik::reply_messages {

inline constexpr const char* kCreated = "短网址已生成";
inline constexpr const char* kFoundAgain = "短网址已存在";

inline constexpr const char* kUrlEmpty = "网址不能为空";
// The byte limit in this text must match kMaxLongUrlBytes; the text does not follow the constant.
inline constexpr const char* kUrlTooLong = "网址过长（最多 8192 字节）";
inline constexpr const char* kUrlHasSpaceOrControl = "网址不能包含空格或控制字符";
inline constexpr const char* kUrlSchemeNotAllowed = "只接受 http 或 https 网址";
inline constexpr const char* kUrlWithoutHost = "网址缺少主机名";
inline constexpr const char* kUrlBadPort = "网址的端口无效";
inline constexpr const char* kUrlBadHost = "网址的主机名无效";
inline constexpr const char* kUrlPointsAtLocalMachine = "不能缩短指向本机的网址";
inline constexpr const char* kUrlPointsAtService = "不能缩短本服务自己的网址";

inline constexpr const char* kAliasBadCharacters = "自定义短网址只能包含字母、数字、“-”和“_”";
// Likewise, the 64 here must match kMaxAliasCharacters.
inline constexpr const char* kAliasTooLong = "自定义短网址最多 64 个字符";
inline constexpr const char* kAliasNotNormalized =
    "自定义短网址的字符须为标准组合形式（Unicode NFC）";
inline constexpr const char* kAliasCompatibilityForm =
    "自定义短网址不能使用全角、数学、带圈字母或连字等兼容字符";
inline constexpr const char* kAliasMixedScripts = "自定义短网址不能混用拉丁、希腊和西里尔字母";
inline constexpr const char* kAliasReserved = "该短网址为保留名称";
inline constexpr const char* kAliasTaken = "该短网址已被占用";
// LinkService appends the matched block rule in parentheses after this text.
inline constexpr const char* kHostBlocked = "该网址的主机已被屏蔽";
// Used both for an address with a disabled link and for one whose earlier generated link is not
// active.
inline constexpr const char* kAddressDisabled = "该网址的短网址已被管理员停用";

inline constexpr const char* kRateLimited = "请求过于频繁，请稍后再试";
inline constexpr const char* kMalformedEscape = "请求数据格式错误（百分号编码无效）";
inline constexpr const char* kNotUtf8 = "请求数据格式错误（不是有效的 UTF-8 文本）";
inline constexpr const char* kDuplicateField = "请求数据格式错误（字段重复）";
inline constexpr const char* kTooManyFields = "请求数据格式错误（字段过多）";
inline constexpr const char* kNotForm = "请求数据格式错误（只接受表单编码）";
inline constexpr const char* kTooLarge = "请求过大";
inline constexpr const char* kPostOnly = "只接受 POST 请求";
// Sent with StoreUnavailable, the result that marks a create as worth a retry.
inline constexpr const char* kStoreFailed = "服务暂时无法保存，请稍后再试";

}  // namespace brenvik::reply_messages
