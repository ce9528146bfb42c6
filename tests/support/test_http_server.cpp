// What both forms of the loopback test server share: recording requests and
// choosing the reply.
#include "test_http_server.h"

#include "common/ascii_case.h"

namespace brenvik::testing {

// Returns the first header whose name matches without regard to ASCII case, or "" when none
// matches. A missing header and an empty one therefore look the same.
std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoringAsciiCase(key, name)) return value;
    }
    return "";
}

void TestHttpServer::Respond(CannedResponse response) {
    // The response is copied into the lambda, so every later request gets the same reply until
    // Respond or SetHandler is called again.
    SetHandler([response](const RecordedRequest&) { return response; });
}

void TestHttpServer::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::string TestHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

RecordedRequest TestHttpServer::LastRequest() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? RecordedRequest{} : requests_.back();
}

CannedResponse TestHttpServer::Handle(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    CannedResponse reply = handler ? handler(request) : CannedResponse{200, "{}"};
    std::unique_lock lock(mutex_);
    if (reply.stall) {
        stopping_.wait(lock, [&] { return stopped_; });
    } else if (reply.delay.count() > 0) {
        stopping_.wait_for(lock, reply.delay, [&] { return stopped_; });
    }
    return reply;
}

}  // namespace brenvik::testing
