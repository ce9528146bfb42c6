/*
 * Builds the JSON replies of the create path around one object shape, so every create answer
 * carries the same five fields. CreateReply maps a CreateResult to an HTTP status and reports
 * success only for 200. CreateRefusal covers refusals made before the link rules run.
 * CreatePostOnly answers other methods with a smaller object and an Allow header.
 */
#include "service/http/create_replies.h"

#include "service/core/reply_messages.h"
#include "service/json/json_object_text.h"

namespace brenvik {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

HttpReply JsonReply(int status, bool success, std::string_view shortUrl, std::string_view alias,
                    std::string_view longUrl, std::string_view message) {
    return {status,
            kJsonType,
            JsonObjectText()
                .Add("success", success)
                .Add("tinyurl", shortUrl)
                .Add("longurl", longUrl)
                .Add("alias", alias)
                .Add("message", message)
                .Finish(),
            {}};
}

// Created and FoundAgain both answer 200. StoreUnavailable, and any value the switch does not
// list, fall through to 503.
int StatusOf(CreateResult result) {
    switch (result) {
        case CreateResult::Created:
        case CreateResult::FoundAgain: return 200;
        case CreateResult::Invalid: return 400;
        case CreateResult::Refused: return 403;
        case CreateResult::AliasTaken: return 409;
        case CreateResult::StoreUnavailable: break;
    }
    return 503;
}

}  // namespace

HttpReply CreateRefusal(int status, std::string_view message, std::string_view alias,
                        std::string_view longUrl) {
    // A refusal never has a short URL, so tinyurl is always empty.
    return JsonReply(status, false, "", alias, longUrl, message);
}

HttpReply CreateReply(const CreateOutcome& outcome, std::string_view longUrl) {
    const int status = StatusOf(outcome.result);
    HttpReply reply =
        JsonReply(status, status == 200, outcome.shortUrl, outcome.alias, longUrl, outcome.message);
    // The store did not answer (the database is down or overloaded): worth a retry.
    if (outcome.result == CreateResult::StoreUnavailable) {
        reply.headers.emplace_back("Retry-After", "5");
    }
    return reply;
}

// Only success, tinyurl and message are sent here. The Allow header names the one method this path
// takes.
HttpReply CreatePostOnly() {
    return {405,
            kJsonType,
            JsonObjectText()
                .Add("success", false)
                .Add("tinyurl", "")
                .Add("message", reply_messages::kPostOnly)
                .Finish(),
            {{"Allow", "POST"}}};
}

}  // namespace brenvik
