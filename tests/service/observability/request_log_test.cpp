// The request log when its stream blocks: bounded memory, every line written or counted.

#include "service/observability/request_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace brenvik {
namespace {

TEST(RequestLog, DropsAndCountsLinesWhileTheStreamIsBlocked) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* writeEnd = fdopen(fds[1], "w");
    ASSERT_NE(writeEnd, nullptr);
    const std::string line = std::string(99, 'x') + "\n";
    constexpr int kLines = 20000;  // 2 MB against a 64 KiB pipe nobody reads yet
    std::optional<RequestLog> log;
    log.emplace(writeEnd, 16 * 1024);
    for (int i = 0; i < kLines; ++i) log->Write(line);
    const std::uint64_t dropped = log->DroppedLines();
    EXPECT_GT(dropped, 0u);
    // The reader starts: the writer resumes and reports what it dropped.
    std::string output;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got;
        while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        }
    });
    log.reset();  // writes the rest, then the stream ends and the reader sees its end
    std::fclose(writeEnd);
    reader.join();
    close(fds[0]);

    std::uint64_t written = 0;
    std::uint64_t reported = 0;
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        if (text + "\n" == line) {
            ++written;
            continue;
        }
        const std::string prefix = "brenvik-shortd: ";
        const std::string suffix = " request log lines dropped while the log was blocked";
        ASSERT_TRUE(text.starts_with(prefix) && text.ends_with(suffix)) << text;
        reported += std::stoull(text.substr(prefix.size()));
    }
    EXPECT_EQ(reported, dropped);
    EXPECT_EQ(written + dropped, static_cast<std::uint64_t>(kLines));
}

}  // namespace
}  // namespace brenvik
