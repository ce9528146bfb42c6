// The create path: every create goes to the store through the service, and its
// reply is sent once the store has answered.

#include <utility>

#include "service/http/server_callbacks.h"

namespace brenvik {

// A create waits for the group commit that makes it durable: the store answers from
// its own thread once the link is written, so no request thread waits for the commit
// and many creates share one. A reply made at once (a refusal, or a store that
// writes on the calling thread) is sent at once; the connection is suspended only
// while the store writes.
MHD_Result HttpServer::Callbacks::ReplyLater(HttpServer& server, MHD_Connection* connection,
                                             RequestState& state) {
    TakeRequestDetails(connection, state);
    {
        std::lock_guard lock(server.createsMutex_);
        if (!server.takingCreates_) return QueueReply(connection, state, StoppingRefusal());
        // Counted while Stop cannot pass: it waits for these before the daemon goes.
        server.createsAwaiting_.fetch_add(1);
    }
    server.service_->HandleThen(state.AsRequest(), [&server, connection, &state](HttpReply reply) {
        {
            std::lock_guard replyLock(state.replyMutex);
            state.reply = std::move(reply);
            if (state.suspended) MHD_resume_connection(connection);
        }
        server.createsAwaiting_.fetch_sub(1);
    });
    std::lock_guard replyLock(state.replyMutex);
    if (state.reply) return QueueReply(connection, state, *state.reply);
    state.suspended = true;
    MHD_suspend_connection(connection);
    return MHD_YES;
}

}  // namespace brenvik
