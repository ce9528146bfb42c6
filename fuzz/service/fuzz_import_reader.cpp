// The JSON Lines import: any input either imports every line or nothing, and an
// accepted record reads back the same after it is written out again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/core/transfer_store.h"
#include "service/json/link_json.h"
#include "service/transfer/link_transfer.h"

namespace {

// Keeps what it is fed, all of it or (for a batch with a repeated alias) none, as a
// real store would.
class MemoryStore final : public brenvik::TransferStore {
public:
    brenvik::BatchOutcome InsertFeed(brenvik::LinkFeed& feed) override {
        brenvik::BatchOutcome outcome;
        std::vector<brenvik::Link> links;
        std::optional<std::span<const brenvik::Link>> batch;
        while ((batch = feed.Next()) && !batch->empty()) {
            links.insert(links.end(), batch->begin(), batch->end());
        }
        if (!batch) return outcome;
        for (std::size_t i = 0; i < links.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (links[j].alias == links[i].alias) {
                    outcome.clashAt = i;
                    return outcome;
                }
            }
        }
        outcome.committed = true;
        outcome.inserted = links.size();
        links_ = std::move(links);
        return outcome;
    }
    bool ForEachLink(const std::function<bool(const brenvik::Link&)>&) override { return true; }

    std::vector<brenvik::Link> links_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (const auto link = brenvik::LinkFromJson(text, why)) {
        const auto again = brenvik::LinkFromJson(brenvik::LinkToJson(*link), why);
        if (!again || !(*again == *link)) std::abort();
    }
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (in == nullptr) return 0;
    MemoryStore store;
    const brenvik::ImportReport report = brenvik::ImportLinks(store, in);
    std::fclose(in);
    if (report.ok != (store.links_.size() == report.inserted && report.error.empty())) {
        std::abort();
    }
    if (!report.ok && !store.links_.empty()) std::abort();
    return 0;
}
