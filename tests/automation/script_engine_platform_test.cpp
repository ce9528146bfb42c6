// The platform's script engine (JScript, an ES3 engine): what it lacks, and
// the library script making up for it.
#include <gtest/gtest.h>

#include "automation_fixture.h"
#include "json/library_script.h"

namespace brenvik {
namespace {

class PlatformEngineTest : public testing::ScriptEngineFixture {};

// JSON and Array map are both missing until the library script is added; afterwards the library's
// JSON handles each case below.
TEST_F(PlatformEngineTest, TheLibraryScriptSuppliesJson) {
    EXPECT_EQ(Eval("typeof JSON"), Text("undefined"));
    EXPECT_EQ(Eval("typeof [].map"), Text("undefined"));
    CallMethod<double>(engine, "AddCode", {libraryScript});
    const std::pair<const char*, const char*> cases[] = {
        {"JSON.stringify({a:[1,'x',true,null],b:{c:'\\u4e2d'}})",
         "{\"a\":[1,\"x\",true,null],\"b\":{\"c\":\"\xD6\xD0\"}}"},
        {"JSON.parse('{\"k\":[2,{\"m\":\"v\"}]}').k[1].m", "v"},
        {"JSON.stringify(JSON.parse('\"a\\\\u0041\\\\n\"'))", "\"aA\\n\""},
    };
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script);
        EXPECT_EQ(Eval(script), Text(expected));
    }
}

// A throw or a syntax error makes Eval return the empty value of the kind asked for (empty Text,
// 0, false or an empty Variant), and the engine still evaluates afterwards.
TEST_F(PlatformEngineTest, AScriptErrorGivesTheEmptyValueOfEachKind) {
    EXPECT_EQ(Eval("throw new Error('x')"), Text());
    EXPECT_EQ(CallMethod<double>(engine, "Eval", {"(("}), 0);
    EXPECT_FALSE(CallMethod<bool>(engine, "Eval", {"undefinedName"}));
    EXPECT_TRUE(CallMethod<Variant>(engine, "Eval", {"throw 1"}).IsEmpty());
    EXPECT_EQ(Eval("'usable'"), Text("usable"));
}

}  // namespace
}  // namespace brenvik
