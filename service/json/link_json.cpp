/*
 * Converts a Link to and from its one-line JSON record. LinkToJson writes the members in a fixed
 * order through JsonObjectText. LinkFromJson reads with ReadFlatJsonObject, collects the known
 * members by type, checks them against the link rules and fills defaults for the optional ones.
 */
#include "service/json/link_json.h"

#include "service/core/link_rules.h"
#include "service/json/flat_json_reader.h"
#include "service/json/json_object_text.h"

namespace brenvik {

std::string LinkToJson(const Link& link) {
    JsonObjectText json;
    json.Add("alias", link.alias)
        .Add("longurl", link.longUrl)
        .Add("generated", link.generated)
        .Add("created", link.createdAt)
        .Add("visits", link.visits);
    // What an operator did travels with the link: a disabled link must not come back
    // active, nor a deleted alias become free, in another database.
    if (link.state != LinkState::Active) json.Add("state", LinkStateName(link.state));
    if (!link.stateReason.empty()) json.Add("reason", link.stateReason);
    return json.Finish();
}

std::optional<Link> LinkFromJson(std::string_view text, std::string& why) {
    const auto object = ReadFlatJsonObject(text);
    if (!object) {
        why = "not a flat JSON object";
        return std::nullopt;
    }
    // One flag is shared by every lookup below, so any mistyped member fails the record; for
    // example "visits":"3" is a string where an integer is wanted.
    bool wrongType = false;
    const auto* alias = FindMember<std::string>(*object, "alias", wrongType);
    const auto* longUrl = FindMember<std::string>(*object, "longurl", wrongType);
    const auto* generated = FindMember<bool>(*object, "generated", wrongType);
    const auto* created = FindMember<std::int64_t>(*object, "created", wrongType);
    const auto* visits = FindMember<std::int64_t>(*object, "visits", wrongType);
    const auto* state = FindMember<std::string>(*object, "state", wrongType);
    const auto* reason = FindMember<std::string>(*object, "reason", wrongType);
    if (wrongType) {
        why = "a member has the wrong type";
        return std::nullopt;
    }
    // An empty alias is refused here, before the alias rules run.
    if (alias == nullptr || longUrl == nullptr || alias->empty()) {
        why = "alias and longurl are required";
        return std::nullopt;
    }
    // Each rule's message is prefixed with the member it concerns, so `why` reads "alias: "
    // followed by the rule's text.
    if (const char* broken = CheckAlias(*alias, AliasOrigin::Stored)) {
        why = std::string("alias: ") + broken;
        return std::nullopt;
    }
    if (const char* broken = CheckLongUrl(*longUrl, {})) {
        why = std::string("longurl: ") + broken;
        return std::nullopt;
    }
    if (visits != nullptr && *visits < 0) {
        why = "visits is negative";
        return std::nullopt;
    }
    // Together with the check above, the count must lie in 0 to kMaxVisits inclusive.
    if (visits != nullptr && *visits > kMaxVisits) {
        why = "visits is larger than " + std::to_string(kMaxVisits) + ", where counts stop";
        return std::nullopt;
    }
    Link link;
    // A state name is checked only when present; when it is absent, link.state keeps its
    // default-constructed value.
    if (state != nullptr) {
        const auto known = LinkStateFromName(*state);
        if (!known) {
            why = "state must be active, disabled or deleted";
            return std::nullopt;
        }
        link.state = *known;
    }
    if (reason != nullptr) link.stateReason = *reason;
    link.alias = *alias;
    link.longUrl = *longUrl;
    // Missing optional members default to not generated, created 0 and visits 0.
    link.generated = generated != nullptr && *generated;
    link.createdAt = created ? *created : 0;
    link.visits = visits ? *visits : 0;
    return link;
}

}  // namespace brenvik
