/*
 * Re-encodes bytes from one character set to another with an ADODB stream. The bytes are written
 * in binary, read back as text in the source charset, written again as text in the target charset,
 * and read out as bytes. The short ConvertCodePage overload uses the system classes. The long one
 * fills in default charset names and wraps the stream work in a COM initialization pair.
 * ConvertWithStream does the stream steps, whose order matters because each change of Type happens
 * at Position 0.
 */
#include "shortening/convert_code_page.h"

#include "automation/automation.h"
#include "automation/class_registry.h"
#include "common/text_helpers.h"

namespace brenvik {

Bytes ConvertCodePage(const Bytes& data, const Text& fromCharset, const Text& toCharset,
                      std::optional<std::int32_t> skip) {
    return ConvertCodePage(SystemClasses(), data, fromCharset, toCharset, skip);
}

Bytes ConvertCodePage(const ClassRegistry& classes, const Bytes& data, const Text& fromCharset,
                      const Text& toCharset, std::optional<std::int32_t> skip) {
    // An empty name compares equal to the empty Text, so it takes the default: "UTF-8" for the
    // source and "GBK" for the target.
    const Text from = CompareTexts(fromCharset, Text()) == 0 ? Text("UTF-8") : fromCharset;
    const Text to = CompareTexts(toCharset, Text()) == 0 ? Text("GBK") : toCharset;
    // Each call initializes COM on this thread and uninitializes it only after the stream has been
    // created, used and released.
    CoInitialize(nullptr);
    Bytes converted = ConvertWithStream(classes, data, from, to, skip);
    CoUninitialize();
    return converted;
}

Bytes ConvertWithStream(const ClassRegistry& classes, const Bytes& data, const Text& fromCharset,
                        const Text& toCharset, std::optional<std::int32_t> skip) {
    AutomationObject stream;
    CreateObject(stream, "Adodb.Stream", classes);
    // Type 1 is binary, so Write takes the raw bytes unchanged.
    SetProperty(stream, "Type", 1);
    CallMethod(stream, "Open");

    Variant input;
    BytesToVariant(input, data);
    CallMethod(stream, "Write", {input});
    // The stream is rewound before Type switches to text, so ReadText decodes from the first byte
    // in `fromCharset`.
    SetProperty(stream, "Position", 0);
    SetProperty(stream, "Type", 2);
    SetProperty(stream, "Charset", fromCharset);
    // Held as a Text: characters outside GBK are '?' now, and the first NUL ends it.
    Text decoded = CallMethod<Text>(stream, "ReadText");

    // Closing and reopening empties the stream, so the re-encoded text does not follow the source
    // bytes already in it.
    CallMethod(stream, "Close");
    CallMethod(stream, "Open");
    SetProperty(stream, "Charset", toCharset);
    CallMethod(stream, "WriteText", {decoded});
    SetProperty(stream, "Position", 0);
    // Back to binary at position 0, so Read returns the encoded bytes; `skip`, for example 3, then
    // moves past that many leading bytes.
    SetProperty(stream, "Type", 1);
    if (skip) SetProperty(stream, "Position", *skip);

    Variant output = CallMethod<Variant>(stream, "Read");
    Bytes result = VariantToBytes(output);
    ClearVariant(output);
    ClearVariant(input);
    ClearObject(stream);
    return result;
}

}  // namespace brenvik
