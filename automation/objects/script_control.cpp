#include "automation/objects/script_control.h"

#include <duktape.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "automation/objects/memory_release.h"
#include "automation/objects/program_cache.h"
#include "common/ascii_case.h"
#include "common/utf8.h"

namespace brenvik {
namespace {

enum Member { kGetLanguage, kPutLanguage, kAddCode, kEval };

constexpr MemberInfo kMembers[] = {
    {"Language", MemberKind::PropertyGet, 0, kGetLanguage},
    {"Language", MemberKind::PropertyPut, 1, kPutLanguage},
    {"AddCode", MemberKind::Method, 1, kAddCode},
    {"Eval", MemberKind::Method, 1, kEval},
};

// Duktape allocates through these so that each heap keeps to its budget. Every
// block carries its size in front of it.
struct HeapBudget {
    std::size_t used = 0;
    std::size_t peak = 0;
    std::size_t limit = kScriptHeapLimit;
};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(void* udata, duk_size_t size) {
    auto* budget = static_cast<HeapBudget*>(udata);
    if (size > budget->limit - budget->used) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    budget->peak = std::max(budget->peak, budget->used);
    return block + kHeader;
}

void Free(void* udata, void* ptr) {
    if (!ptr) return;
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    static_cast<HeapBudget*>(udata)->used -= size;
    std::free(block);
}

void* Reallocate(void* udata, void* ptr, duk_size_t size) {
    if (!ptr) return Allocate(udata, size);
    if (size == 0) {
        Free(udata, ptr);
        return nullptr;
    }
    auto* budget = static_cast<HeapBudget*>(udata);
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t old;
    std::memcpy(&old, block, sizeof old);
    if (size > old && size - old > budget->limit - budget->used) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    budget->used = budget->used - old + size;
    budget->peak = std::max(budget->peak, budget->used);
    return grown + kHeader;
}

[[noreturn]] void Fatal(void*, const char* message) {
    std::fprintf(stderr, "script engine: fatal error: %s\n", message ? message : "");
    std::abort();
}

// Coerces the value on top of the stack to a string inside a protected call, so
// that a throwing toString fails the call instead of escaping.
duk_ret_t CoerceToString(duk_context* ctx, void*) {
    duk_to_string(ctx, -1);
    return 1;
}

// Loads the bytecode handed in `udata` as a function on top of the stack. Run
// protected: the buffer and the function are allocated on a heap that may be
// at its cap.
duk_ret_t LoadBytecode(duk_context* ctx, void* udata) {
    const auto* bytecode = static_cast<const std::string*>(udata);
    void* buffer = duk_push_fixed_buffer(ctx, bytecode->size());
    std::memcpy(buffer, bytecode->data(), bytecode->size());
    duk_load_function(ctx);
    return 1;
}

// Replaces the function passed in with a buffer holding its bytecode. Run
// protected, for the same reason.
duk_ret_t DumpBytecode(duk_context* ctx, void*) {
    duk_dump_function(ctx);
    return 1;
}

// Pushes the compiled program for `source` onto the stack, taken from the
// process's program cache when it is there (see program_cache.h). A set-up
// program is offered to the cache as well. False when the source does not
// compile or the heap cannot hold the program; the caller resets the stack.
bool PushCompiled(duk_context* ctx, const std::string& source, bool setUp) {
    ProgramCache& cache = SharedProgramCache();
    if (std::shared_ptr<const std::string> bytecode = cache.Find(source)) {
        return duk_safe_call(ctx, LoadBytecode, const_cast<std::string*>(bytecode.get()), 0, 1) ==
               0;
    }
    const bool keep = setUp && cache.NoteCompile(source);
    if (duk_pcompile_lstring(ctx, 0, source.data(), source.size()) != 0) return false;
    if (!keep) return true;
    // A program that cannot be dumped still runs; it is only not kept.
    duk_dup_top(ctx);
    if (duk_safe_call(ctx, DumpBytecode, nullptr, 1, 1) == 0) {
        duk_size_t size = 0;
        const auto* data = static_cast<const char*>(duk_get_buffer(ctx, -1, &size));
        if (data) {
            try {
                cache.Store(source, std::string(data, size));
            } catch (const std::bad_alloc&) {
            }
        }
    }
    duk_pop(ctx);
    return true;
}

// A heap that grew this large held data, not just the library script.
constexpr std::size_t kLargeHeap = 4u << 20;

class ScriptControl final : public DispatchObject {
public:
    ScriptControl() { ctx_ = duk_create_heap(Allocate, Reallocate, Free, &budget_, Fatal); }
    ~ScriptControl() override {
        if (ctx_) duk_destroy_heap(ctx_);
        // A heap that held a large reply leaves its blocks with the C library,
        // resident, until they are handed back.
        if (budget_.peak >= kLargeHeap) ReleaseFreedMemory();
    }
    ScriptControl(const ScriptControl&) = delete;
    ScriptControl& operator=(const ScriptControl&) = delete;

    std::span<const MemberInfo> Members() const override { return kMembers; }
    bool Run() override { return ctx_ != nullptr; }

    bool Invoke(int id, std::span<const Variant> args, Variant& result, CallError&) override {
        switch (id) {
            case kGetLanguage: result = Variant(std::u16string(language_)); return true;
            case kPutLanguage: {
                if (args.size() != 1 || args[0].Type() != VariantType::String) return false;
                std::string name = UnicodeToUtf8(args[0].AsString());
                if (!EqualsIgnoringAsciiCase(name, "JavaScript") &&
                    !EqualsIgnoringAsciiCase(name, "JScript"))
                    return false;
                language_ = u"JScript";
                return true;
            }
            case kAddCode: return Run(args, /*wantValue=*/false, result);
            case kEval: return Run(args, /*wantValue=*/true, result);
        }
        return false;
    }

private:
    // AddCode compiles the text as a global program; Eval as global eval code,
    // whose completion value (the last expression statement run) comes back.
    bool Run(std::span<const Variant> args, bool wantValue, Variant& result) {
        if (language_.empty() || args.empty() || args[0].Type() != VariantType::String)
            return false;
        const std::string source = UnicodeToUtf8(args[0].AsString());
        duk_idx_t top = duk_get_top(ctx_);
        bool ok;
        if (wantValue) {
            ok = duk_peval_lstring(ctx_, source.data(), source.size()) == 0;
        } else {
            // An engine's first large program sets it up (the JSON library
            // script); later ones work on data, such as a reply being parsed,
            // and are never kept, however often they come.
            const bool large = source.size() >= ProgramCache::kMinSourceBytes;
            const bool setUp = large && !setUpDone_;
            setUpDone_ = setUpDone_ || large;
            ok = PushCompiled(ctx_, source, setUp) && duk_pcall(ctx_, 0) == 0;
        }
        if (ok && wantValue) ok = TakeValue(result);
        duk_set_top(ctx_, top);
        return ok;
    }

    bool TakeValue(Variant& result) {
        switch (duk_get_type(ctx_, -1)) {
            case DUK_TYPE_UNDEFINED: result = Variant(); return true;
            case DUK_TYPE_NULL: result = Variant::Null(); return true;
            case DUK_TYPE_BOOLEAN: result = Variant(duk_get_boolean(ctx_, -1) != 0); return true;
            case DUK_TYPE_NUMBER:
                result = Variant(static_cast<double>(duk_get_number(ctx_, -1)));
                return true;
            case DUK_TYPE_STRING: break;
            default:
                if (duk_safe_call(ctx_, CoerceToString, nullptr, 1, 1) != 0) return false;
                break;
        }
        duk_size_t length = 0;
        const char* s = duk_get_lstring(ctx_, -1, &length);
        result = Variant(Utf8ToUnicode(std::string_view(s, length)));
        return true;
    }

    HeapBudget budget_;
    duk_context* ctx_ = nullptr;
    std::u16string language_;
    bool setUpDone_ = false;
};

}  // namespace

std::shared_ptr<DispatchObject> MakeScriptControl() { return std::make_shared<ScriptControl>(); }

}  // namespace brenvik
