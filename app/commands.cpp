#include "app/commands.h"

#include <memory>

#include "app/main_window_view.h"
#include "app/web_address.h"
#include "json/json_object.h"
#include "shortening/request_short_url.h"

namespace brenvik {

GenerateOutcome OnGenerateClicked(MainWindowView& window) {
    GenerateOutcome outcome;
    auto json = std::make_unique<JsonObject>();
    json->Clear();

    Text longUrl = window.ReadText(ControlId::编辑框1);
    Text alias = window.ReadText(ControlId::编辑框2);
    Text reply = RequestShortUrl(longUrl, alias);
    longUrl = Text();
    alias = Text();
    outcome.replyReceived = !reply.IsEmpty();

    json->Parse(reply);  // a reply that does not parse leaves both members empty
    reply = Text();

    Text message = json->GetText("message", false);
    Text tinyurl = json->GetText("tinyurl", false);
    outcome.tinyurlReceived = !tinyurl.IsEmpty();

    // 编辑框3 is already updated while the box is up.
    window.WriteText(ControlId::编辑框3, tinyurl);
    window.ShowMessage(message);

    json->Destroy();
    json.reset();
    return outcome;
}

void OnOpenClicked(MainWindowView& window) {
    const Text text = window.ReadText(ControlId::编辑框3);
    // The service writes this box: only a web address goes on, never a
    // program, a share or a file for the shell to start.
    if (const std::optional<Text> address = WebAddressToOpen(text)) window.ShellOpen(*address);
}

}  // namespace brenvik
