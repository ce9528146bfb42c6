// The library script: its fixed opening, and its own JSON implementation,
// loaded into an engine whose JSON was removed first and compared with the
// engine's native JSON over a table of values.
#include "json/library_script.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "automation/automation.h"
#include "common/text_helpers.h"
#include "engine_setups.h"
#include "json/script_literal.h"

namespace brenvik::testing {
namespace {

// An engine that runs the library script's own JSON: what is taken away first.
struct OwnJsonEngine {
    // Becomes the suffix of each parameterized test's name, so it is WithoutJson or WithoutEs5.
    const char* name;
    // Added to the `own` engine before the library script, so that the script's opening test
    // `typeof JSON !== 'object'` finds no JSON and the script installs its own.
    std::string prelude;
};

// The dates stay with the engine's Date.prototype.toJSON here: the script's
// own writes no milliseconds, so it would differ from the native one by design
// (LibraryScriptFallbacks covers it).
const OwnJsonEngine kOwnJsonEngines[] = {
    {"WithoutJson", "delete this.JSON;"},
    {"WithoutEs5", WithoutEs5Prelude(true)},
};

// Each test gets two engines with the library script loaded. `native` has no prelude and `own` has
// the parameter's prelude, so one expression can be run in both and the results compared.
class LibraryScript : public ::testing::TestWithParam<OwnJsonEngine> {
protected:
    void SetUp() override {
        // COM must be initialized before the engines are created. TearDown clears both engines
        // before calling the matching CoUninitialize.
        CoInitialize(nullptr);
        StartEngine(native, "");
        StartEngine(own, GetParam().prelude.c_str());
        // Both functions must exist and neither may print as native code. Otherwise the
        // comparisons would test the engine against itself rather than against the script's JSON.
        ASSERT_EQ(Eval(own, "typeof JSON.stringify + typeof JSON.parse"), "functionfunction");
        ASSERT_EQ(Eval(own, "/native code/.test(String(JSON.stringify) + String(JSON.parse))"),
                  "false")
            << "the engine's own JSON is still in place";
        // The reference side must really be native, or each comparison would test the script
        // against itself.
        ASSERT_EQ(Eval(native, "/native code/.test(String(JSON.stringify))"), "true");
    }
    void TearDown() override {
        ClearObject(native);
        ClearObject(own);
        CoUninitialize();
    }

    // A script engine with the library script loaded after `prelude`.
    static void StartEngine(AutomationObject& engine, const char* prelude) {
        ASSERT_TRUE(CreateObject(engine, "MSScriptControl.ScriptControl"));
        ASSERT_TRUE(SetProperty(engine, "Language", "JavaScript"));
        CallMethod<double>(engine, "AddCode", {prelude});
        CallMethod<double>(engine, "AddCode", {libraryScript});
        // get__count is defined at the very start of the library script, so its presence shows
        // that the script's AddCode ran.
        ASSERT_EQ(CallMethod<Text>(engine, "Eval", {"typeof get__count"}).str(), "function");
    }

    static std::string Eval(AutomationObject& engine, const std::string& expression) {
        return CallMethod<Text>(engine, "Eval", {Text(std::string_view(expression))}).str();
    }

    // The expression's value (or the name of what it throws) in both engines.
    void ExpectSameInBoth(const std::string& expression) {
        // Wraps the expression so that a throw turns into 'throws ' plus the error's name instead
        // of failing the Eval. Error cases are then compared by name like ordinary values.
        const std::string guarded = "(function(){try{return String(" + expression +
                                    ")}catch(e){return 'throws ' + e.name}})()";
        const std::string expected = Eval(native, guarded);
        EXPECT_EQ(Eval(own, guarded), expected) << expression;
        // Each expression these tests pass in yields a nonempty string, either a stringified
        // value, a typeof result or a 'throws' text. An empty reference therefore means the
        // wrapper or the Eval call broke.
        EXPECT_FALSE(expected.empty()) << "the guard itself failed: " << expression;
    }

    AutomationObject native;
    AutomationObject own;
};

TEST(LibraryScriptText, OpensWithGetCountAndUsesCrLfLineBreaks) {
    const std::string_view script = libraryScript;
    const std::string_view opening =
        "function get__count(c){\r\n\tvar i=-2;\r\n\tfor (v in c) i++;\r\n\treturn i;\r\n}"
        "\r\n\r\nif (typeof JSON !== 'object') {\r\n";
    // substr clamps at the end, so a script shorter than the opening fails this comparison instead
    // of throwing.
    EXPECT_EQ(script.substr(0, opening.size()), opening);
    // Each LF must follow a CR and each CR must precede an LF. The script's breaks are therefore
    // all CRLF.
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\n') {
            ASSERT_TRUE(i > 0 && script[i - 1] == '\r') << "bare LF at " << i;
        }
        if (script[i] == '\r') {
            ASSERT_TRUE(i + 1 < script.size() && script[i + 1] == '\n') << "bare CR at " << i;
        }
    }
}

// The script with every comment line dropped and every line break, real or
// inside the embedded eval strings, made a space.
std::string OnOneLine(std::string_view script) {
    std::string out;
    std::string line;
    // A line whose first non-blank characters are // is dropped. Any other line, blank ones
    // included, is appended with one trailing space. For example, "a\r\n  // x\r\nb" becomes "a b
    // ".
    const auto endLine = [&] {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, 2, "//") != 0) out += line + ' ';
        line.clear();
    };
    for (std::size_t i = 0; i < script.size();) {
        if (script.substr(i, 2) == "\r\n") {
            endLine();
            i += 2;
        } else if (script.substr(i, 4) == R"(\r\n)") {
            endLine();
            i += 4;
        } else {
            line += script[i++];
        }
    }
    // Flushes the last line, which has no break after it.
    endLine();
    return out;
}

TEST(LibraryScriptText, NothingReliesOnLineBreaks) {
    const std::string oneLine = OnOneLine(libraryScript);
    // find_first_of looks for either character, so a lone CR or LF left over would also fail here.
    ASSERT_EQ(oneLine.find_first_of("\r\n"), std::string::npos);
    CoInitialize(nullptr);
    {
        AutomationObject engine;
        ASSERT_TRUE(CreateObject(engine, "MSScriptControl.ScriptControl"));
        SetProperty(engine, "Language", "JavaScript");
        CallMethod<double>(engine, "AddCode", {Text(WithoutEs5Prelude(false))});
        CallMethod<double>(engine, "AddCode", {Text(oneLine)});
        // The pass-through reviver and the indent of 1 exercise the parse, revive and stringify
        // paths. get__count([1,2]) gives 2 because the loop counts 0, 1, toJSONString and
        // parseJSON, four keys, starting from -2.
        EXPECT_EQ(CallMethod<Text>(engine, "Eval",
                                   {"JSON.stringify(JSON.parse('{\"a\":[1,\"x\\\\n\",-0.5e+3]}',"
                                    " function(k,v){return v}), null, 1) + get__count([1,2])"})
                      .str(),
                  "{\n \"a\": [\n  1,\n  \"x\\n\",\n  -500\n ]\n}2");
    }
    CoUninitialize();
}

TEST_P(LibraryScript, StringifyMatchesTheNativeOne) {
    // Every value is combined with every entry of the second table, so each value is stringified
    // with each replacer and indent.
    const char* values[] = {
        "null",
        "true",
        "false",
        "0",
        "-0",
        "1.5",
        "-1e-7",
        "1e21",
        "123456789012345680000",
        "NaN",
        "Infinity",
        "-Infinity",
        "undefined",
        "function(){}",
        "''",
        "'a\"b\\\\c/'",
        "'\\u0000\\u0001\\u001f\\b\\f\\n\\r\\t\\u007f'",
        "'\\u00e9\\u4e2d\\u2028'",
        "'\\u2029 \\u2028\\u2029'",
        "[]",
        "{}",
        "[[]]",
        "[1,[2,[3,{}]]]",
        "[,1,,]",
        "[undefined, function(){}, null]",
        "{a:1,b:[true,null],c:{d:'x'}}",
        "{u:undefined,f:function(){},n:null}",
        "{'':1,'a b':2,'\"':3,'\\n':4}",
        "{2:'two',1:'one',b:'b',a:'a'}",
        "{toString:1,valueOf:2,constructor:3,hasOwnProperty:4}",
        "new Date(Date.UTC(2020,0,2,3,4,5,6))",
        "new Date(NaN)",
        "[new Date(0)]",
        "new String('s')",
        "new Number(3)",
        "new Boolean(false)",
        "[new Number(NaN)]",
        "{toJSON:function(k){return 'key=' + k}}",
        "{a:{toJSON:function(k){return [k]}}}",
        "{a:{toJSON:function(){return undefined}}}",
        "(function(){function F(){} F.prototype={inherited:1}; return new F()})()",
        "/re/",
        "new Error('e')",
        "Math",
        "[Object.prototype.toJSONString]",
    };
    // Each entry is empty or starts with a comma, because it is pasted straight after the value
    // inside the call.
    const char* replacersAndSpaces[] = {
        "",
        ", null, 2",
        ", null, '\\t'",
        ", null, 'abcdefghijklmn'",
        ", null, 20",
        ", null, 3.7",
        ", null, -1",
        ", null, new Number(2)",
        ", null, new String('--')",
        ", null, ''",
        ", null, true",
        ", function(k,v){return typeof v==='number' ? v*2 : v}",
        ", function(k,v){return k==='a' ? undefined : v}, 1",
        ", function(k,v){return k==='' ? v : String(k) + ':' + typeof this}",
        ", ['a','c',1]",
        ", [new String('b'), new Number(2), {}, null]",
        ", 'not a replacer'",
    };
    for (const char* value : values) {
        for (const char* rest : replacersAndSpaces) {
            ExpectSameInBoth(std::string("JSON.stringify(") + value + rest + ")");
        }
    }
}

// The standard lists a name given twice once; the engine's native JSON repeats it.
TEST_P(LibraryScript, StringifyListsARepeatedReplacerNameOnce) {
    // Only `own` is checked, since the native engine repeats the name and a comparison would fail
    // by design.
    EXPECT_EQ(Eval(own, "JSON.stringify({a:1,b:2}, ['a','b','a'])"), R"({"a":1,"b":2})");
}

TEST_P(LibraryScript, StringifyRejectsCycles) {
    // For a cycle both engines must throw, and the wrappers compare the error names.
    ExpectSameInBoth("(function(){var a=[];a.push(a);return JSON.stringify(a)})()");
    ExpectSameInBoth("(function(){var o={};o.o={p:o};return JSON.stringify(o)})()");
    // The same object twice, side by side, is no cycle.
    ExpectSameInBoth("(function(){var o={x:1};return JSON.stringify([o,{a:o,b:o}])})()");
}

// Valid and invalid texts share one table. Invalid ones are compared by the error name the wrapper
// reports.
TEST_P(LibraryScript, ParseMatchesTheNativeOne) {
    const char* texts[] = {
        // valid
        "{\"a\":[1,2,{\"b\":null}],\"c\":\"x\"}",
        " \t\r\n[ 1 , 2 ]\n",
        "[]",
        "{}",
        "[[],{}]",
        "\"\\u0041\\u4e2d\\n\\/\\\\\\\"\\b\\f\\r\\t\"",
        "\"\"",
        "-0",
        "-0.5e+3",
        "1E2",
        "1e-2",
        "12345678901234567890",
        "0.1",
        "true",
        "false",
        "null",
        "{\"a\":1,\"a\":2}",
        "{\"__proto__\":1}",
        "{\"\":\"empty name\"}",
        "\"\\ud83d\\ude00\"",
        "\"\\uD800\"",
        // invalid
        "",
        " ",
        "01",
        "-01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e+",
        "0x10",
        "[1,]",
        "[,1]",
        "{\"a\":1,}",
        "{'a':1}",
        "{a:1}",
        "{\"a\" 1}",
        "{\"a\":}",
        "\"a\tb\"",
        "\"a\nb\"",
        "\"\\x41\"",
        "\"\\u00G1\"",
        "\"\\u12\"",
        "\"\\'\"",
        "undefined",
        "NaN",
        "Infinity",
        "[1] x",
        "[1]]",
        "tru",
        "nul",
        "\"abc",
        "[",
        "{",
        "\"\\\"",
        "\f[1]",
        "[1]\v",
        "// comment\n1",
    };
    for (const char* text : texts) {
        // Each text becomes a script string literal, so its quotes, backslashes and control
        // characters reach JSON.parse unchanged.
        const std::string literal = ScriptStringLiteral(Text(text)).str();
        ExpectSameInBoth("JSON.stringify(JSON.parse(" + literal + "))");
        ExpectSameInBoth("typeof JSON.parse(" + literal + ")");
    }
    // Non-string arguments: a number, null, and an object whose toString returns '[7]', which both
    // engines must treat alike.
    ExpectSameInBoth("JSON.parse(123)");
    ExpectSameInBoth("JSON.parse(null)");
    ExpectSameInBoth("JSON.parse({toString:function(){return '[7]'}})[0]");
}

TEST_P(LibraryScript, ParseHandsEveryValueToTheReviverInnermostFirst) {
    const std::string text = "'{\"a\":1,\"b\":[1,{\"c\":2}],\"d\":{\"e\":\"x\"}}'";
    const char* revivers[] = {
        "function(k,v){return typeof v==='number' ? v+1 : v}",
        "function(k,v){return k==='a' || k==='0' ? undefined : v}",
        "function(k,v){seen.push(k + '=' + typeof v + (this === undefined ? '' : ':' +"
        " Object.prototype.toString.call(this)));return v}",
        "function(k,v){return k==='' ? 'replaced' : v}",
    };
    for (const char* reviver : revivers) {
        // `seen` is assigned without var, so the reviver and the outer function share it as a
        // global. It is reset before each reviver so that the recorded key order and holders
        // belong to one parse only.
        ExpectSameInBoth("(function(){seen=[];var r=JSON.parse(" + text + "," + reviver +
                         ");return JSON.stringify(r) + ' ' + seen.join(',')})()");
    }
}

// Run on both engines with fixed expected results, not compared with each other.
TEST_P(LibraryScript, PrototypeMethodsAreEnumerableAndUseJson) {
    for (AutomationObject* engine : {&native, &own}) {
        EXPECT_EQ(Eval(*engine, "({a:[1,'x']}).toJSONString()"), R"({"a":[1,"x"]})");
        EXPECT_EQ(Eval(*engine, "({a:1,b:2}).toJSONString(['b'])"), R"({"b":2})");
        EXPECT_EQ(Eval(*engine, "'[1,2]'.parseJSON()[1]"), "2");
        // The script adds toJSONString and parseJSON to prototypes as enumerable names, so a
        // for-in over [5] yields them after the index. get__count starts at -2 to offset these
        // two, and null, which enumerates nothing, gives -2.
        EXPECT_EQ(
            Eval(*engine, "(function(){var n=[];for(var k in [5])n.push(k);return n.join()})()"),
            "0,toJSONString,parseJSON");
        EXPECT_EQ(Eval(*engine, "get__count({a:1,b:2,c:3})"), "3");
        EXPECT_EQ(Eval(*engine, "get__count(null)"), "-2");
    }
}

// The lambda names each instantiation after the row's name.
INSTANTIATE_TEST_SUITE_P(Engines, LibraryScript, ::testing::ValuesIn(kOwnJsonEngines),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LibraryScriptEngines, TheJScriptLikeEngineLacksWhatJScriptLacks) {
    const char* missing[] = {
        "JSON",
        "[].map",
        "Array.isArray",
        "Object.keys",
        "''.trim",
        "[].indexOf",
        "[].forEach",
        "new Date().toISOString",
        "Date.now",
        "Object.create",
        "Object.defineProperty",
        "function(){}.bind",
        "({}).__proto__",
        "new Date().toJSON",
    };
    // The inner scope destroys the engine before CoUninitialize runs.
    CoInitialize(nullptr);
    {
        AutomationObject engine;
        ASSERT_TRUE(CreateObject(engine, "MSScriptControl.ScriptControl"));
        SetProperty(engine, "Language", "JavaScript");
        CallMethod<double>(engine, "AddCode", {Text(WithoutEs5Prelude(false))});
        // After the prelude, each listed name must read as undefined through typeof, as in the
        // engine the prelude imitates.
        for (const char* name : missing) {
            EXPECT_EQ(CallMethod<Text>(engine, "Eval", {Join("typeof ", name)}).str(), "undefined")
                << name;
        }
    }
    CoUninitialize();
}

TEST(LibraryScriptFallbacks, DateAndPrimitiveToJsonWhereTheEngineHasNone) {
    CoInitialize(nullptr);
    {
        AutomationObject engine;
        ASSERT_TRUE(CreateObject(engine, "MSScriptControl.ScriptControl"));
        SetProperty(engine, "Language", "JavaScript");
        CallMethod<double>(engine, "AddCode", {Text(WithoutEs5Prelude(false))});
        CallMethod<double>(engine, "AddCode", {libraryScript});
        const auto eval = [&](const char* text) {
            return CallMethod<Text>(engine, "Eval", {text}).str();
        };
        // The script's toJSON writes whole seconds only, so the 678 milliseconds are dropped from
        // the result.
        EXPECT_EQ(eval("new Date(Date.UTC(2020,0,2,3,4,5,678)).toJSON()"), "2020-01-02T03:04:05Z");
        EXPECT_EQ(eval("JSON.stringify({d:new Date(Date.UTC(1999,11,31,23,59,9))})"),
                  R"({"d":"1999-12-31T23:59:09Z"})");
        // An invalid date stringifies to null rather than to a text.
        EXPECT_EQ(eval("JSON.stringify(new Date(NaN))"), "null");
        // The primitive toJSON fallbacks keep the value's type: a string, a number and a boolean
        // come back as themselves.
        EXPECT_EQ(eval("typeof 'abc'.toJSON() + typeof (5).toJSON() + typeof true.toJSON()"),
                  "stringnumberboolean");
        EXPECT_EQ(eval("'abc'.toJSON() + (5).toJSON() + false.toJSON()"), "abc5false");
        // Loading the script a second time changes nothing.
        CallMethod<double>(engine, "AddCode", {libraryScript});
        // An empty object enumerates only the two inherited methods, so the reload added no
        // further enumerable name.
        EXPECT_EQ(eval("(function(){var n=[];for(var k in {})n.push(k);return n.join()})()"),
                  "toJSONString,parseJSON");
    }
    CoUninitialize();
}

}  // namespace
}  // namespace brenvik::testing
