/*
 * Maps link states to the names used for them and back; parsing loops over the states so that both
 * directions share one spelling.
 */
#include "service/core/link.h"

namespace brenvik {

const char* LinkStateName(LinkState state) {
    switch (state) {
        case LinkState::Active: return "active";
        case LinkState::Disabled: return "disabled";
        case LinkState::Deleted: return "deleted";
    }
    return "unknown";
}

std::optional<LinkState> LinkStateFromName(std::string_view name) {
    // Names compare exactly, so an unknown or differently cased name gives nullopt.
    for (const LinkState state : {LinkState::Active, LinkState::Disabled, LinkState::Deleted}) {
        if (name == LinkStateName(state)) return state;
    }
    return std::nullopt;
}

}  // namespace brenvik
