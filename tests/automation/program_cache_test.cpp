#include "automation/objects/program_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation_fixture.h"

namespace brenvik {
namespace {

// A program of `bytes` or a little more: functions, as a library script holds.
std::string CodeProgram(const std::string& tag, std::size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) {
        s += "function " + tag + std::to_string(i) +
             "(value){ var out = []; for (var k in value) out.push(k + '=' + value[k]); "
             "return out.join(','); }\r\n";
    }
    return s;
}

// A program that carries data the way a parsed reply does.
std::string DataProgram(int seed, std::size_t bytes) {
    std::string s = "var da=JSON.parse(\"{\\\"message\\\":\\\"" + std::to_string(seed) + "-";
    s.append(bytes, 'x');
    return s + "\\\"}\")";
}

TEST(ProgramCacheTest, KeepsAProgramOnlyFromItsSecondCompilation) {
    ProgramCache cache;
    const std::string program = CodeProgram("f", 4096);
    EXPECT_FALSE(cache.NoteCompile(program));
    EXPECT_EQ(cache.ProgramCount(), 0u);
    EXPECT_TRUE(cache.NoteCompile(program));
    cache.Store(program, "bytecode");
    ASSERT_NE(cache.Find(program), nullptr);
    EXPECT_EQ(*cache.Find(program), "bytecode");
    EXPECT_EQ(cache.Hits(), 2u);
}

TEST(ProgramCacheTest, ManyDistinctProgramsLeaveNothingKept) {
    ProgramCache cache;
    for (int i = 0; i < 200; ++i) {
        const std::string program = DataProgram(i, 8192);
        EXPECT_FALSE(cache.NoteCompile(program)) << i;
        EXPECT_EQ(cache.Find(program), nullptr) << i;
    }
    EXPECT_EQ(cache.ProgramCount(), 0u);
    EXPECT_EQ(cache.HeldBytes(), 0u);
}

TEST(ProgramCacheTest, ProgramsOutsideTheSizeRangeAreNeverKept) {
    const std::string cases[] = {
        std::string(ProgramCache::kMinSourceBytes - 1, ' '),
        std::string(ProgramCache::kMaxSourceBytes + 1, ' '),
    };
    for (const std::string& program : cases) {
        SCOPED_TRACE(program.size());
        ProgramCache cache;
        EXPECT_FALSE(cache.NoteCompile(program));
        EXPECT_FALSE(cache.NoteCompile(program));
        cache.Store(program, "bytecode");
        EXPECT_EQ(cache.ProgramCount(), 0u);
    }
}

TEST(ProgramCacheTest, TheLeastRecentlyUsedProgramGoesFirst) {
    ProgramCache cache;
    std::vector<std::string> programs;
    for (std::size_t i = 0; i <= ProgramCache::kMaxPrograms; ++i) {
        programs.push_back(CodeProgram("p" + std::to_string(i) + "_", 2048));
    }
    for (std::size_t i = 0; i < ProgramCache::kMaxPrograms; ++i) cache.Store(programs[i], "code");
    ASSERT_NE(cache.Find(programs[0]), nullptr);  // now the most recent
    cache.Store(programs.back(), "code");
    EXPECT_EQ(cache.ProgramCount(), ProgramCache::kMaxPrograms);
    EXPECT_TRUE(cache.Holds(programs[0]));
    EXPECT_FALSE(cache.Holds(programs[1]));
    EXPECT_TRUE(cache.Holds(programs.back()));
}

class EngineProgramCacheTest : public testing::AutomationTest {
protected:
    static AutomationObject NewEngine() {
        AutomationObject engine;
        EXPECT_TRUE(CreateObject(engine, "MSScriptControl.ScriptControl"));
        EXPECT_TRUE(SetProperty(engine, "Language", "JavaScript"));
        return engine;
    }
    static void AddCode(AutomationObject& engine, const std::string& program) {
        CallMethod(engine, "AddCode", {Text(program)});
    }
};

// Engines set up with code and then given replies the way JsonObject::Parse
// gives them: distinct ones, one that comes again in every engine, one of
// 3 MiB, and distinct ones as an engine's very first program. Only the set-up
// code stays once the engines are gone.
TEST_F(EngineProgramCacheTest, ProgramsCarryingRepliesAreGoneWithTheirEngines) {
    const std::string setUp = CodeProgram("setUp", 4096);
    const std::string repeated = DataProgram(99, 8 << 10);
    std::vector<std::string> replies;
    for (int i = 0; i < 12; ++i) replies.push_back(DataProgram(i, 64 << 10));
    replies.push_back(DataProgram(12, 3 << 20));
    for (std::size_t i = 0; i < replies.size(); ++i) {
        AutomationObject engine = NewEngine();
        AddCode(engine, setUp);
        AddCode(engine, repeated);
        AddCode(engine, replies[i]);
        EXPECT_EQ(CallMethod<Text>(engine, "Eval", {"da.message.split('-')[0]"}),
                  Text(std::to_string(i)));
    }
    std::vector<std::string> firsts;
    for (int i = 0; i < 4; ++i) {
        firsts.push_back(DataProgram(100 + i, 8 << 10));
        AutomationObject engine = NewEngine();
        AddCode(engine, firsts.back());
    }
    EXPECT_TRUE(SharedProgramCache().Holds(setUp));
    EXPECT_FALSE(SharedProgramCache().Holds(repeated));
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_FALSE(SharedProgramCache().Holds(replies[i])) << i;
    }
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        EXPECT_FALSE(SharedProgramCache().Holds(firsts[i])) << i;
    }
}

TEST_F(EngineProgramCacheTest, AProgramEveryEngineRunsLoadsFromTheCache) {
    const std::string library = CodeProgram("library", 11 << 10);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::size_t hits = SharedProgramCache().Hits();
        AutomationObject engine = NewEngine();
        AddCode(engine, library);
        EXPECT_EQ(CallMethod<Text>(engine, "Eval", {"library7({a:1})"}), Text("a=1"));
        EXPECT_EQ(SharedProgramCache().Holds(library), round >= 1);
        EXPECT_EQ(SharedProgramCache().Hits(), hits + (round >= 2 ? 1 : 0));
    }
}

// A program that first lets go of the global `hold`, then defines functions.
std::string ReleasingProgram(const std::string& tag) {
    std::string s = "hold = null;\r\n";
    for (int i = 0; s.size() < 8192; ++i) {
        s += "var " + tag + std::to_string(i) +
             " = function(value){ var out = []; for (var k in value) out.push(k + '=' + "
             "value[k]); return out.join(','); };\r\n";
    }
    return s;
}

// The engine's heap is filled up to its cap, all but `spare` bytes, before a
// program is added whose bytecode is loaded from the cache or dumped into it.
// Whatever of that the heap cannot give fails the call (or, for the dump, only
// leaves the program out of the cache), and the process goes on. The spares
// step across the amounts these programs need, so every outcome is seen.
TEST_F(EngineProgramCacheTest, CacheWorkOnAFullHeapFailsOnlyTheCall) {
    const std::string fill =
        "var spare = new ArrayBuffer(SPARE); var hold = [];"
        "(function(){ for (var size = 1 << 24; size >= 8; size = size / 2) {"
        "  try { for (;;) hold.push(new ArrayBuffer(size)); } catch (e) {} } })();"
        "spare = null; Duktape.gc(); 'full'";
    const std::string cached = ReleasingProgram("cached");
    for (int i = 0; i < 2; ++i) {
        AutomationObject warm = NewEngine();
        AddCode(warm, cached);
    }
    ASSERT_TRUE(SharedProgramCache().Holds(cached));

    std::vector<std::size_t> spares = {0};
    for (std::size_t spare = 32u << 10; spare <= (80u << 10); spare += 2048) {
        spares.push_back(spare);
    }
    int row = 0;
    bool loadFailed = false, loadRan = false, dumpFailedButRan = false;
    for (std::size_t spare : spares) {
        for (bool load : {true, false}) {
            SCOPED_TRACE(std::to_string(spare) + (load ? " load" : " dump"));
            std::string program = cached, tag = "cached";
            if (!load) {
                // Seen once elsewhere, so this compilation dumps it.
                tag = "dumped" + std::to_string(row++) + "_";
                program = ReleasingProgram(tag);
                AutomationObject other = NewEngine();
                AddCode(other, program);
            }
            AutomationObject engine = NewEngine();
            std::string script = fill;
            script.replace(script.find("SPARE"), 5, std::to_string(spare));
            ASSERT_EQ(CallMethod<Text>(engine, "Eval", {Text(script)}), Text("full"));
            AddCode(engine, program);
            const bool ran =
                CallMethod<Text>(engine, "Eval", {Text("typeof " + tag + "0")}) == "function";
            if (ran) {
                EXPECT_EQ(CallMethod<Text>(engine, "Eval", {Text(tag + "3({a:1})")}), Text("a=1"));
            }
            if (load) {
                (ran ? loadRan : loadFailed) = true;
            } else if (ran && !SharedProgramCache().Holds(program)) {
                dumpFailedButRan = true;
            }
        }
    }
    EXPECT_TRUE(loadFailed);
    EXPECT_TRUE(loadRan);
    EXPECT_TRUE(dumpFailedButRan);
}

}  // namespace
}  // namespace brenvik
