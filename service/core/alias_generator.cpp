/*
 * Draws bytes from getrandom sixteen at a time and turns each accepted byte into one of 62
 * characters until the alias has six. Bytes at or above the unbiased limit are skipped, so the
 * pool may be refilled several times.
 */
#include "service/core/alias_generator.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace brenvik {

namespace {

// 256 % 62 is 8, so the limit is 248: bytes 0 to 247 give each character exactly four byte values,
// and 248 to 255 are skipped.
constexpr std::string_view kAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The largest multiple of 62 that fits in a byte: bytes at or above it are drawn again.
constexpr unsigned kUnbiasedLimit = 256 - 256 % kAlphabet.size();

// getrandom may return fewer bytes than asked, so it is called until the buffer is full; an
// interrupted call is retried, any other error gives false.
bool FillRandom(unsigned char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(buffer + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::string GenerateAlias() {
    std::string alias;
    std::array<unsigned char, 16> pool{};
    while (alias.size() < kGeneratedAliasLength) {
        // A failure drops any characters already drawn and returns the empty alias.
        if (!FillRandom(pool.data(), pool.size())) return {};
        for (const unsigned char byte : pool) {
            // A skipped byte is used up; the outer loop refills the pool when these leave fewer
            // than six characters.
            if (byte >= kUnbiasedLimit) continue;
            alias.push_back(kAlphabet[byte % kAlphabet.size()]);
            if (alias.size() == kGeneratedAliasLength) break;
        }
    }
    return alias;
}

}  // namespace brenvik
