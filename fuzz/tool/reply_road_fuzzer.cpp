// Any bytes as a service's reply, taken the way a press of Generate takes
// them: converted from UTF-8 to the code page, parsed as JSON in a script
// engine, and the two members the window shows read out. Nothing may crash,
// hang or leak, whatever the reply holds.
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "fuzz_check.h"
#include "json/json_object.h"
#include "shortening/convert_code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brenvik;
    const Bytes reply(data, data + size);
    const Text text = BytesToText(ConvertCodePage(reply));

    // One engine for the whole run, so that it sees many replies: each one
    // replaces the document before it, and nothing may pile up in the engine.
    static JsonObject json;
    json.Clear();
    const bool parsed = json.Parse(text);
    const Text message = json.GetText("message", false);
    const Text tinyurl = json.GetText("tinyurl", false);
    // A reply that does not parse leaves nothing of the empty object before it.
    if (!parsed) {
        fuzzing::Check(message.IsEmpty(), "unparsed reply gives no message", "", message.view());
        fuzzing::Check(tinyurl.IsEmpty(), "unparsed reply gives no short address", "",
                       tinyurl.view());
    }
    return 0;
}
