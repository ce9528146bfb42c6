// brenvik-shortd against clients that misbehave on purpose: ambiguous framing, endless
// bodies, many connections from one address, bytes trickled one at a time.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shortd_process.h"

namespace brenvik::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A raw TCP connection to the service from a chosen loopback address.
class RawClient {
public:
    RawClient(int port, const char* from = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() {
        if (fd_ >= 0) close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool IsConnected() const { return fd_ >= 0; }

    bool Send(std::string_view bytes) {
        return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(bytes.size());
    }

    // Everything the service sends until it closes the connection or `timeout` passes.
    // `closed` tells which.
    std::string ReadUntilClosed(std::chrono::milliseconds timeout, bool& closed) {
        std::string text;
        closed = false;
        const auto deadline = Clock::now() + timeout;
        // At least one look, even with no time to wait.
        do {
            pollfd ready{fd_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const int wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 50));
            if (fd_ < 0 || poll(&ready, 1, wait) <= 0) continue;
            char buffer[4096];
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed = true;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        } while (Clock::now() < deadline);
        return text;
    }

    // True when the service closed the connection within `timeout`.
    bool ClosedWithin(std::chrono::milliseconds timeout) {
        bool closed = false;
        ReadUntilClosed(timeout, closed);
        return closed;
    }

private:
    int fd_ = -1;
};

int CountReplies(const std::string& text) {
    int replies = 0;
    for (std::size_t at = text.find("HTTP/1.1 "); at != std::string::npos;
         at = text.find("HTTP/1.1 ", at + 1)) {
        ++replies;
    }
    return replies;
}

class HostileClientTest : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& args) {
        service_.emplace(folder_.Path("links.db"), folder_.Path("log"), args);
        ASSERT_TRUE(service_->IsRunning());
    }
    int Port() const { return service_->Port(); }

    TempFolder folder_;
    std::optional<ShortdProcess> service_;
};

TEST_F(HostileClientTest, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
    Start({});
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // Served only if the framing before it was misread.
    const std::string follower = "GET /SMUGGLED HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string post = "POST /create.php HTTP/1.1\r\nHost: x\r\n" + form;
    const std::string chunks = "\r\n5\r\nurl=x\r\n0\r\n\r\n";
    struct Case {
        const char* name;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"length and chunked",
         post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n" + chunks},
        {"lengths that differ", post + "Content-Length: 5\r\nContent-Length: 7\r\n\r\nurl=xyz"},
        {"blank before the colon",
         post + "Content-Length: 5\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n"},
        {"tab before the colon", "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Pad\t: y\r\n\r\n"},
        {"chunked, then identity",
         post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n" + chunks},
        {"identity", post + "Transfer-Encoding: identity\r\n\r\nurl=x"},
        {"chunked, identity", post + "Transfer-Encoding: chunked, identity\r\n" + chunks},
        {"vertical tab before chunked", post + "Transfer-Encoding: \vchunked\r\n" + chunks},
        {"folded length", post + "Content-Length:\r\n 5\r\n\r\nurl=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(Port());
        ASSERT_TRUE(client.IsConnected());
        ASSERT_TRUE(client.Send(c.request + follower));
        bool closed = false;
        const std::string replies = client.ReadUntilClosed(std::chrono::seconds(5), closed);
        EXPECT_TRUE(replies.starts_with("HTTP/1.1 400 ")) << replies;
        EXPECT_EQ(CountReplies(replies), 1) << replies;  // nothing after it is served
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(ReadWholeFile(folder_.Path("log")).find("SMUGGLED"), std::string::npos);
    // Equal repeated lengths are one length.
    RawClient client(Port());
    ASSERT_TRUE(
        client.Send("GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n"));
    bool closed = false;
    EXPECT_TRUE(
        client.ReadUntilClosed(std::chrono::seconds(5), closed).starts_with("HTTP/1.1 200 "));
}

TEST_F(HostileClientTest, AnEndlessChunkedBodyIsCutShortAt64KiB) {
    Start({});
    RawClient client(Port());
    ASSERT_TRUE(client.Send(
        "POST /create.php HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "1000\r\n" + std::string(0x1000, 'x') + "\r\n";
    constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;
    std::size_t sent = 0;
    std::string reply;
    bool closed = false;
    // A short look for the close after every chunk keeps the client from racing
    // megabytes ahead into the kernel's socket buffers, so what was sent is
    // close to what the service read before it gave up.
    while (sent < kMaxBytes && !closed) {
        if (!client.Send(chunk)) break;
        sent += chunk.size();
        reply += client.ReadUntilClosed(std::chrono::milliseconds(5), closed);
    }
    reply += client.ReadUntilClosed(std::chrono::seconds(5), closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413 ")) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(closed);
    // Cut off near the limit, not after the whole stream.
    EXPECT_LT(sent, std::size_t{4 * 1024 * 1024});
}

TEST_F(HostileClientTest, OneAddressCannotHoldEveryConnection) {
    Start({"--connections-per-address", "8", "--threads", "2"});
    constexpr int kGreedy = 40;
    std::vector<std::unique_ptr<RawClient>> greedy;
    for (int i = 0; i < kGreedy; ++i) {
        greedy.push_back(std::make_unique<RawClient>(Port(), "127.0.0.2"));
    }
    // Those beyond the limit are closed by the service as soon as it takes them.
    std::vector<bool> closed(kGreedy, false);
    int dropped = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (dropped < kGreedy - 8 && Clock::now() < deadline) {
        for (int i = 0; i < kGreedy; ++i) {
            if (closed[i]) continue;
            if (!greedy[i]->IsConnected() ||
                greedy[i]->ClosedWithin(std::chrono::milliseconds(0))) {
                closed[i] = true;
                ++dropped;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(dropped, kGreedy - 8);
    // Others are served at once.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(SendRequest(HttpMethod::Get, service_->BaseUrl() + "/healthz").status, 200);
    }
}

// Clients that only hold connections open, silent or kept alive after a request,
// from several addresses and each under its share, take every slot: newcomers still
// get in, in place of the longest-waiting.
TEST_F(HostileClientTest, HeldConnectionsMakeRoomForNewClients) {
    constexpr int kSlots = 32;
    Start({"--max-connections", std::to_string(kSlots), "--connections-per-address", "16",
           "--threads", "2", "--connection-timeout", "60", "--receive-timeout", "60"});
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < kSlots; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 4);
        holders.push_back(std::make_unique<RawClient>(Port(), from.c_str()));
        ASSERT_TRUE(holders.back()->IsConnected());
        if (i % 2 == 0) continue;  // silent
        ASSERT_TRUE(holders.back()->Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
        bool closed = false;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        std::string reply;
        while (reply.find("ok\n") == std::string::npos && !closed && Clock::now() < deadline) {
            reply += holders.back()->ReadUntilClosed(std::chrono::milliseconds(20), closed);
        }
    }
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SendRequest(HttpMethod::Get, service_->BaseUrl() + "/healthz").status, 200);
    }
    int dropped = 0;
    for (auto& holder : holders) dropped += holder->ClosedWithin(std::chrono::milliseconds(0));
    EXPECT_GT(dropped, 0);
}

TEST_F(HostileClientTest, ATricklingClientIsCutAndOthersAreServedMeanwhile) {
    Start({"--receive-timeout", "2", "--connection-timeout", "30", "--threads", "2"});
    // More trickling connections than request threads, from several addresses.
    constexpr int kTricklers = 24;
    std::vector<std::unique_ptr<RawClient>> tricklers;
    for (int i = 0; i < kTricklers; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 6);
        tricklers.push_back(std::make_unique<RawClient>(Port(), from.c_str()));
        ASSERT_TRUE(tricklers.back()->IsConnected());
    }
    const std::string request =
        "POST /create.php HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(200, 'p') + "\r\n\r\n";
    const auto start = Clock::now();
    std::vector<bool> cut(kTricklers, false);
    int servedMeanwhile = 0;
    // One byte per connection every 100 ms, never silent for long, never done.
    for (std::size_t at = 0; at < request.size() && Clock::now() - start < std::chrono::seconds(12);
         ++at) {
        for (int i = 0; i < kTricklers; ++i) {
            if (!cut[i] && !tricklers[i]->Send(request.substr(at, 1))) cut[i] = true;
            if (!cut[i] && tricklers[i]->ClosedWithin(std::chrono::milliseconds(0))) cut[i] = true;
        }
        if (at % 10 == 0 &&
            SendRequest(HttpMethod::Get, service_->BaseUrl() + "/healthz").status == 200) {
            ++servedMeanwhile;
        }
        if (std::all_of(cut.begin(), cut.end(), [](bool c) { return c; })) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(std::all_of(cut.begin(), cut.end(), [](bool c) { return c; }));
    EXPECT_GT(servedMeanwhile, 0);
    // A whole request sent at once is unaffected by the limit.
    EXPECT_EQ(SendRequest(HttpMethod::Get, service_->BaseUrl() + "/healthz").status, 200);
}

}  // namespace
}  // namespace brenvik::testing
