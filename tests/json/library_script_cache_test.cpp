// Every JsonObject loads the same library script; after the first few it comes
// from the engines' program cache instead of being compiled again, while the
// documents parsed in between are never kept there.
#include <gtest/gtest.h>

#include <string>

#include "automation/objects/program_cache.h"
#include "json/json_object.h"
#include "json/library_script.h"

namespace brenvik {
namespace {

TEST(LibraryScriptCache, LaterObjectsLoadTheLibraryScriptAndNoReplyIsKept) {
    const std::string reply =
        "{\"message\":\"" + std::string(ProgramCache::kMinSourceBytes, 'x') + "\"}";
    for (int i = 0; i < 2; ++i) {
        JsonObject json;
        ASSERT_TRUE(json.Parse(Text(std::string_view(reply))));
    }
    ASSERT_TRUE(SharedProgramCache().Holds(libraryScript));
    const std::size_t kept = SharedProgramCache().ProgramCount();

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::size_t hits = SharedProgramCache().Hits();
        JsonObject json;
        EXPECT_EQ(SharedProgramCache().Hits(), hits + 1);
        EXPECT_EQ(json.GetCount(""), 0);  // get__count comes from the library script
        ASSERT_TRUE(json.Parse(Text(std::string_view(reply))));
        EXPECT_EQ(json.GetText("message", false).Length(), ProgramCache::kMinSourceBytes);
    }
    // The same reply, parsed five times, never joined the library script.
    EXPECT_EQ(SharedProgramCache().ProgramCount(), kept);
}

}  // namespace
}  // namespace brenvik
