// On the platform's own automation objects the engine is JScript itself, so
// the tables run once, on it.
#include "engine_setups.h"

namespace brenvik::testing {

const std::vector<EngineSetup>& EngineSetups() {
    static const std::vector<EngineSetup> setups = {{"the platform's engine", ""}};
    return setups;
}

void ForEachEngine(const std::function<void(const ClassRegistry&)>& body) { body(SystemClasses()); }

}  // namespace brenvik::testing
