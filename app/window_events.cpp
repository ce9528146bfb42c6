/*
 * Creates the HTTP request object into the shared httpRequest holder when the window is created,
 * and releases it at exit.
 */
#include "app/window_events.h"

#include "app/main_window_view.h"
#include "automation/automation.h"
#include "shortening/http_request.h"

namespace brenvik {

bool CreateHttpRequestObject(AutomationObject& holder, const ClassRegistry& classes) {
    return CreateObject(holder, "MSXML2.XMLHTTP", classes) ||
           CreateObject(holder, "Microsoft.XMLHTTP", classes);
}

void OnWindowCreated(MainWindowView& window, const ClassRegistry& classes) {
    // A missing holder and two failed creations both lead to the message.
    if (httpRequest && CreateHttpRequestObject(*httpRequest, classes)) return;
    window.ShowMessage(Text::FromUtf8("系统不支持操作"));
}

void ReleaseGlobals() {
    if (!httpRequest) return;
    ClearObject(*httpRequest);
    httpRequest.reset();
}

}  // namespace brenvik
