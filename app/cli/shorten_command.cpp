// brenvik-shorten URL [ALIAS]: one shortening from the command line, by the
// same road as a press of Generate in the window. The short address goes to
// stdout, the service's message to stderr; the exit status is 0 when a short
// address came back.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/cli/console_text.h"
#include "app/commands.h"
#include "app/main_window_view.h"
#include "app/window_events.h"
#include "automation/automation.h"
#include "common/text_helpers.h"
#include "shortening/http_request.h"
#include "shortening/request_short_url.h"

namespace brenvik {
namespace {

// The command line in the window's place: the two arguments are the two input
// boxes, the short address is printed where 编辑框3 would show it, and the
// message box becomes a line on stderr.
class CommandLineView : public MainWindowView {
public:
    CommandLineView(Text longUrl, Text alias)
        : longUrl_(std::move(longUrl)), alias_(std::move(alias)) {}

    Text ReadText(ControlId id) const override {
        if (id == ControlId::编辑框1) return longUrl_;
        if (id == ControlId::编辑框2) return alias_;
        return Text();
    }
    void WriteText(ControlId id, const Text& text) override {
        if (id == ControlId::编辑框3 && !text.IsEmpty()) PrintLine(stdout, text);
    }
    void ShowMessage(const Text& text) override {
        if (!text.IsEmpty()) PrintLine(stderr, text);
        messageShown_ = messageShown_ || !text.IsEmpty();
    }
    bool ShellOpen(const Text&) override { return false; }

    bool MessageShown() const { return messageShown_; }

private:
    Text longUrl_;
    Text alias_;
    bool messageShown_ = false;
};

int Usage(std::FILE* stream) {
    std::fprintf(
        stream,
        "usage: brenvik-shorten URL [ALIAS]\n"
        "Shortens URL through the shortening service (ALIAS: an optional custom short name).\n"
        "The service is %s; set BRENVIK_SERVICE_URL to use another.\n",
        ServiceUrl().c_str());
    return stream == stdout ? 0 : 2;
}

int Shorten(CommandLineView& view) {
    httpRequest = std::make_unique<AutomationObject>();
    if (!CreateHttpRequestObject(*httpRequest)) {
        PrintLine(stderr, Text::FromUtf8("系统不支持操作"));
        ReleaseGlobals();
        return 1;
    }

    const GenerateOutcome outcome = OnGenerateClicked(view);
    ReleaseGlobals();

    if (!outcome.replyReceived && !view.MessageShown()) {
        PrintLine(stderr, Join(Text::FromUtf8("未收到短网址服务的回复："), ServiceUrl()));
    }
    return outcome.tinyurlReceived ? 0 : 1;
}

}  // namespace
}  // namespace brenvik

int main(int argc, char** argv) {
    using namespace brenvik;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Usage(stdout);
    if (argc < 2 || argc > 3) return Usage(stderr);

    OleInitialize(nullptr);
    CommandLineView view(CommandLineArgument(argc, argv, 1), CommandLineArgument(argc, argv, 2));
    const int status = Shorten(view);
    OleUninitialize();
    return status;
}
