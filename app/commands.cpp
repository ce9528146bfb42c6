#include "app/commands.h"

#include <memory>

#include "app/main_window_view.h"
#include "app/web_address.h"
#include "json/json_object.h"
#include "shortening/shorten_address.h"

namespace brenvik {

void OnGenerateClicked(MainWindowView& window, const ClassRegistry& classes) {
    auto json = std::make_unique<JsonObject>(classes);
    json->Clear();

    Text longUrl = window.ReadAddress(ControlId::编辑框1);
    Text alias = window.ReadText(ControlId::编辑框2);
    ShortenResult result = ShortenAddress(*json, longUrl, alias);
    longUrl = Text();
    alias = Text();

    // 编辑框3 is already updated while the box is up.
    window.WriteText(ControlId::编辑框3, result.tinyurl);
    window.ShowMessage(result.message);

    json->Destroy();
    json.reset();
}

void OnOpenClicked(MainWindowView& window) {
    const Text text = window.ReadText(ControlId::编辑框3);
    // The service writes this box: only a web address goes on, never a
    // program, a share or a file for the shell to start.
    if (const std::optional<Text> address = WebAddressToOpen(text)) window.ShellOpen(*address);
}

}  // namespace brenvik
