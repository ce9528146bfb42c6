// The COM back end hands our own objects out as IDispatch references: every
// path through it, failures included, must give back each reference it took,
// so that the object ends when its last holder lets go.
#include <gtest/gtest.h>

#include "automation/class_registry.h"
#include "automation/com/com_object.h"
#include "automation/com/com_types.h"
#include "automation_fixture.h"

namespace brenvik {
namespace {

class Counted final : public DispatchObject, public std::enable_shared_from_this<Counted> {
public:
    static inline int live = 0;
    Counted() { ++live; }
    ~Counted() override { --live; }

    enum { kNumber, kSelf, kTake, kFail, kThrow, kGetSelf, kPutHeld };
    std::span<const MemberInfo> Members() const override {
        static constexpr MemberInfo members[] = {
            {"Number", MemberKind::PropertyGet, 0, kNumber},
            {"Self", MemberKind::Method, 0, kSelf},
            {"Take", MemberKind::Method, 2, kTake},
            {"Fail", MemberKind::Method, 1, kFail},
            {"Throw", MemberKind::Method, 1, kThrow},
            {"Me", MemberKind::PropertyGet, 0, kGetSelf},
            {"Held", MemberKind::PropertyPut, 1, kPutHeld},
        };
        return members;
    }
    bool Invoke(int id, std::span<const Variant> args, Variant& result, CallError&) override {
        switch (id) {
            case kNumber: result = Variant(std::int32_t{7}); return true;
            case kSelf:
            case kGetSelf:
                result = Variant(std::shared_ptr<DispatchObject>(shared_from_this()));
                return true;
            case kTake: result = args.empty() ? Variant() : args[0]; return true;
            case kFail: return false;
            case kThrow: throw std::runtime_error("raised by the object");
            case kPutHeld: held_ = args[0]; return true;
        }
        return false;
    }

private:
    Variant held_;  // may hold a reference to another object
};

class ComReferencesTest : public testing::AutomationTest {
protected:
    void SetUp() override {
        AutomationTest::SetUp();
        classes.Register("Test.Counted", "{00000000-0000-0000-0000-0000000000CC}",
                         [] { return std::make_shared<Counted>(); });
    }
    // The system objects and the tests' own class.
    ClassRegistry classes = SystemClasses();
};

TEST_F(ComReferencesTest, EveryPathGivesBackItsReferences) {
    ASSERT_EQ(Counted::live, 0);
    {
        AutomationObject a;
        AutomationObject b;
        ASSERT_TRUE(CreateObject(a, "Test.Counted", classes));
        ASSERT_TRUE(CreateObject(b, "Test.Counted", classes));
        EXPECT_EQ(Counted::live, 2);

        // An object result, passed back in as an argument and returned again.
        Variant self = CallMethod<Variant>(a, "Self");
        ASSERT_EQ(self.Type(), VariantType::Object);
        Variant again = CallMethod<Variant>(a, "Take", {self, omitted});
        EXPECT_EQ(again.Type(), VariantType::Object);
        Variant property = GetProperty(a, "me");
        EXPECT_EQ(property.Type(), VariantType::Object);
        // Our objects have no default value, so no text of their own.
        EXPECT_EQ(CallMethod<Text>(a, "Self"), Text());
        EXPECT_EQ(CallMethod<double>(a, "Self"), 0);
        ClearVariant(self);
        ClearVariant(again);
        ClearVariant(property);

        // Failures, a wrong kind of member, too many arguments.
        const Text raised = CallMethod<Text>(a, "Throw", {"x"});
        EXPECT_EQ(raised, Text());
        EXPECT_FALSE(CallMethod<bool>(a, "Fail", {1}));
        EXPECT_FALSE(SetProperty(a, "Self", 1));
        EXPECT_TRUE(CallMethod<Variant>(a, "Take", {1, 2, 3}).IsEmpty());

        // b keeps a reference to a until b ends.
        Variant aItself = GetProperty(a, "Me");
        EXPECT_TRUE(SetProperty(b, "Held", aItself));
        ClearVariant(aItself);
        ClearObject(a);
        EXPECT_EQ(Counted::live, 2);
        ClearObject(b);
    }
    EXPECT_EQ(Counted::live, 0);
}

// The owners of COM resources move: the resource goes along, the source is
// left empty, and each is freed exactly once (the object's count shows it).
TEST_F(ComReferencesTest, OwnersMoveTheirResourceAlong) {
    com::UniqueBstr text(SysAllocString(L"moved"));
    com::UniqueBstr target(std::move(text));
    EXPECT_EQ(text.Get(), nullptr);
    EXPECT_EQ(SysStringLen(target.Get()), 5u);
    target = com::UniqueBstr(SysAllocString(L"again"));
    EXPECT_EQ(SysStringLen(target.Get()), 5u);

    com::UniqueSafeArray array(SafeArrayCreateVector(VT_UI1, 0, 3));
    com::UniqueSafeArray movedArray(std::move(array));
    EXPECT_EQ(array.Get(), nullptr);
    EXPECT_NE(movedArray.Get(), nullptr);

    {
        AutomationObject object;
        ASSERT_TRUE(CreateObject(object, "Test.Counted", classes));
        com::UniqueVariant held;
        V_VT(held.Get()) = VT_DISPATCH;
        V_DISPATCH(held.Get()) = dynamic_cast<com::ComObject&>(*object.Get()).Dispatch();
        V_DISPATCH(held.Get())->AddRef();
        ClearObject(object);
        com::UniqueVariant moved(std::move(held));
        EXPECT_EQ(V_VT(&held.Ref()), VT_EMPTY);
        held = std::move(moved);
        EXPECT_EQ(V_VT(&moved.Ref()), VT_EMPTY);
        EXPECT_EQ(Counted::live, 1);  // one reference left, in `held`
    }
    EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace brenvik
