#include "service/transfer/link_transfer.h"

#include <stdio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "service/json/flat_json_reader.h"
#include "service/json/json_object_text.h"
#include "service/json/link_json.h"

namespace brenvik {

namespace {

constexpr std::size_t kMaxLineBytes = 1 << 20;
// Lines are parsed in blocks of this many, on up to kMaxParseThreads threads once a
// block has kParallelFrom lines.
constexpr std::size_t kParseBlockLines = 65536;
constexpr std::size_t kParallelFrom = 4096;
constexpr std::size_t kMaxParseThreads = 4;

// Reads one line without its end; false at end of input. A line longer than the
// limit sets `tooLong`. getc_unlocked: the import is the stream's only user, and the
// stream's lock per byte would otherwise cost more than parsing the line.
bool ReadLine(std::FILE* in, std::string& line, bool& tooLong) {
    line.clear();
    int c;
    bool any = false;
    while ((c = getc_unlocked(in)) != EOF) {
        any = true;
        if (c == '\n') return true;
        if (line.size() >= kMaxLineBytes) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return any;
}

}  // namespace

std::string ClosingLine(std::int64_t links) {
    return JsonObjectText().Add("links", links).Finish();
}

std::optional<std::int64_t> ClosingLineCount(std::string_view line) {
    const auto object = ReadFlatJsonObject(line);
    if (!object || object->size() != 1) return std::nullopt;
    bool wrongType = false;
    const auto* links = FindMember<std::int64_t>(*object, "links", wrongType);
    if (links == nullptr || *links < 0) return std::nullopt;
    return *links;
}

bool ExportLinks(TransferStore& store, std::FILE* out, std::string& error) {
    bool written = true;
    std::int64_t count = 0;
    const bool read = store.ForEachLink([&](const Link& link) {
        const std::string line = LinkToJson(link) + "\n";
        written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
        ++count;
        return written;
    });
    if (read && written) {
        const std::string closing = ClosingLine(count) + "\n";
        written = std::fwrite(closing.data(), 1, closing.size(), out) == closing.size();
    }
    if (std::fflush(out) != 0) written = false;
    if (!read) error = "cannot read the links from the database";
    if (!written) error = "cannot write the export";
    return read && written;
}

namespace {

// Where the input stands between closing lines: the links since the last one, and
// whether the last line read was one.
struct Section {
    std::int64_t links = 0;
    bool closed = false;
};

// Parses a block of lines on a few threads (checking an address is the costly part of
// an import) into links in input order, with the line number of each. False, with
// `error` naming the first faulty line, when one is faulty; a closing line is faulty
// when its count is not the number of links since the one before.
bool ParseBlock(const std::vector<std::string>& lines, const std::vector<std::size_t>& numbers,
                std::vector<Link>& links, std::vector<std::size_t>& linkNumbers, Section& section,
                std::string& error) {
    std::vector<std::optional<Link>> parsed(lines.size());
    std::vector<std::string> why(lines.size());
    const auto parseRange = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) parsed[i] = LinkFromJson(lines[i], why[i]);
    };
    const std::size_t threads =
        lines.size() < kParallelFrom
            ? 1
            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxParseThreads);
    const std::size_t share = (lines.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(parseRange, std::min(t * share, lines.size()),
                             std::min((t + 1) * share, lines.size()));
    }
    parseRange(0, std::min(share, lines.size()));
    for (std::thread& helper : helpers) helper.join();
    links.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (parsed[i]) {
            links.push_back(std::move(*parsed[i]));
            linkNumbers.push_back(numbers[i]);
            ++section.links;
            section.closed = false;
            continue;
        }
        const std::string at = "line " + std::to_string(numbers[i]) + ": ";
        const auto closing = ClosingLineCount(lines[i]);
        if (!closing) {
            error = at + why[i];
            return false;
        }
        if (*closing != section.links) {
            error = at + "the closing line counts " + std::to_string(*closing) + " links, but " +
                    std::to_string(section.links) + " came before it; the file is damaged";
            return false;
        }
        section = {0, true};
    }
    return true;
}

// The input read and parsed a block at a time on a thread of its own, so that the
// store writes the links of one block while the next is being parsed. Every block is
// kept until the feed goes, for a store that goes over them twice.
class ParsedFeed final : public LinkFeed {
public:
    explicit ParsedFeed(std::FILE* in) : reader_([this, in] { Read(in); }) {}
    ~ParsedFeed() override { Stop(); }
    ParsedFeed(const ParsedFeed&) = delete;
    ParsedFeed& operator=(const ParsedFeed&) = delete;

    std::optional<std::span<const Link>> Next() override {
        std::unique_lock lock(mutex_);
        blockReady_.wait(lock, [this] { return next_ < blocks_.size() || finished_; });
        if (next_ < blocks_.size()) return std::span<const Link>(blocks_[next_++]);
        if (!error_.empty()) return std::nullopt;
        return std::span<const Link>();
    }
    void Rewind() override {
        std::lock_guard lock(mutex_);
        next_ = 0;
    }

    // Stops reading (the store is done) and waits for the reader.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        if (reader_.joinable()) reader_.join();
    }
    // After Stop: why the input could not all be read, if it could not.
    const std::string& Error() const { return error_; }
    // After Stop: the input line of the index-th link.
    std::size_t LineOf(std::size_t index) const { return lineNumbers_[index]; }

private:
    void Read(std::FILE* in) {
        std::vector<std::string> block;
        std::vector<std::size_t> numbers;
        Section section;
        std::string error;
        // False when the reading is over: a faulty line or a store that is done.
        const auto publish = [&] {
            std::vector<Link> links;
            std::vector<std::size_t> linkNumbers;
            const bool parsed = ParseBlock(block, numbers, links, linkNumbers, section, error);
            std::lock_guard lock(mutex_);
            if (parsed && !links.empty()) {
                blocks_.push_back(std::move(links));
                lineNumbers_.insert(lineNumbers_.end(), linkNumbers.begin(), linkNumbers.end());
            }
            block.clear();
            numbers.clear();
            blockReady_.notify_all();
            return parsed && !abandoned_;
        };
        std::string line;
        std::size_t lineNumber = 0;
        bool tooLong = false;
        bool reading = true;
        while (reading && ReadLine(in, line, tooLong)) {
            ++lineNumber;
            if (tooLong) {
                // An earlier faulty line is the one to report.
                if (publish()) error = "line " + std::to_string(lineNumber) + ": longer than 1 MiB";
                reading = false;
                break;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            block.push_back(std::move(line));
            line = std::string();
            numbers.push_back(lineNumber);
            if (block.size() == kParseBlockLines) reading = publish();
        }
        if (reading && publish()) {
            if (std::ferror(in)) {
                error = "cannot read the input";
            } else if (!section.closed) {
                error =
                    "the input does not end with an export's closing line ({\"links\":COUNT}),"
                    " so it may have been cut short; nothing was imported";
            }
        }
        std::lock_guard lock(mutex_);
        if (error_.empty()) error_ = error;
        finished_ = true;
        blockReady_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable blockReady_;
    // A block's links stay where they are when the list of blocks grows.
    std::vector<std::vector<Link>> blocks_;
    std::vector<std::size_t> lineNumbers_;
    std::size_t next_ = 0;
    bool finished_ = false;
    bool abandoned_ = false;
    std::string error_;
    std::thread reader_;  // last: starts once the rest is in place
};

}  // namespace

ImportReport ImportLinks(TransferStore& store, std::FILE* in) {
    ImportReport report;
    ParsedFeed feed(in);
    const BatchOutcome outcome = store.InsertFeed(feed);
    feed.Stop();
    // A clash the store met is reported before a faulty line the reader met: the
    // store stopped at it, and it came before the block of the faulty line, which
    // never reaches the store.
    if (outcome.clashAt) {
        report.error = "line " + std::to_string(feed.LineOf(*outcome.clashAt)) +
                       ": the alias (or the generated link for this address) is already used "
                       "differently; nothing was imported";
        return report;
    }
    if (!feed.Error().empty()) {
        report.error = feed.Error();
        return report;
    }
    if (!outcome.committed) {
        report.error = "cannot write to the database; nothing was imported";
        return report;
    }
    report.ok = true;
    report.inserted = outcome.inserted;
    report.alreadyPresent = outcome.alreadyPresent;
    return report;
}

}  // namespace brenvik
