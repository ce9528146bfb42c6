/*
 * Tests the automation facility from the caller's side: creating objects by ProgID or class ID
 * from a ClassRegistry, calling members by name, converting arguments and results, and dropping or
 * keeping call errors. Recorder is a class of the tests' own, registered into a copy of the system
 * classes. Its static fields hold what it last received, what it should answer and whether it can
 * run. The fixture resets these fields and creates one recorder before each test, which the tests
 * then call through CallMethod, GetProperty, SetProperty and TryCallMethod.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "automation/class_registry.h"
#include "automation/variant_conversion.h"
#include "automation_fixture.h"

namespace brenvik {
namespace {

using testing::AutomationTest;

// A class of the tests' own: records what its members receive and answers
// with whatever the test put in `reply`.
class Recorder final : public DispatchObject {
public:
    // Static so that a test can inspect it after a call; each Invoke overwrites it, so it holds
    // only the latest call's arguments, as they were after the facility dropped or marked the
    // omitted ones.
    static inline std::vector<Variant> received;
    // The answer that Open and Echo give; SetUp resets it to empty.
    static inline Variant reply;
    // The value Run returns; when it is false, creation fails because the object cannot reach its
    // running state.
    static inline bool runs = true;

    // A failure code of the tests' own, which tells the object's error apart from the facility's
    // codes.
    static constexpr HResult kRaised = static_cast<HResult>(0x80041234u);

    enum { kOpen, kEcho, kFail, kThrow, kGetValue, kPutValue };
    // Value appears twice, once as a get and once as a put, so the facility must choose by kind as
    // well as by name; Open takes up to three arguments.
    std::span<const MemberInfo> Members() const override {
        static constexpr MemberInfo members[] = {
            {"Open", MemberKind::Method, 3, kOpen},
            {"Echo", MemberKind::Method, 0, kEcho},
            {"Fail", MemberKind::Method, 0, kFail},
            {"Throw", MemberKind::Method, 0, kThrow},
            {"Value", MemberKind::PropertyGet, 0, kGetValue},
            {"Value", MemberKind::PropertyPut, 1, kPutValue},
        };
        return members;
    }
    bool Invoke(int id, std::span<const Variant> args, Variant& result, CallError& error) override {
        // Recorded before the switch, so even a member that fails or throws leaves its arguments
        // visible.
        received.assign(args.begin(), args.end());
        switch (id) {
            // Fills in the error and returns false; TryCallMethod hands this error back as the
            // call's cause.
            case kFail: error = {kRaised, u"raised on purpose"}; return false;
            // Throws so the tests can show that the facility stops the exception before it reaches
            // the caller.
            case kThrow: throw std::runtime_error("raised by the object");
            // Reads args[0] without a check, relying on the facility never to forward a put that
            // has no value, as the write-without-value test confirms.
            case kPutValue: value_ = args[0]; return true;
            case kGetValue: result = value_; return true;
            default: result = reply; return true;
        }
    }
    bool Run() override { return runs; }

private:
    Variant value_;
};

class FacilityTest : public AutomationTest {
protected:
    void SetUp() override {
        AutomationTest::SetUp();
        classes.Register("Test.Recorder", "{00000000-0000-0000-0000-0000000000AA}",
                         [] { return std::make_shared<Recorder>(); });
        Recorder::received.clear();
        Recorder::reply = Variant();
        Recorder::runs = true;
        // Every test starts with a live recorder; TearDown clears it before OLE is uninitialized,
        // so the object ends while the thread is still initialized.
        ASSERT_TRUE(CreateObject(recorder, "Test.Recorder", classes));
    }
    void TearDown() override {
        ClearObject(recorder);
        AutomationTest::TearDown();
    }
    // The system objects and the tests' own class.
    ClassRegistry classes = SystemClasses();
    AutomationObject recorder;
};

TEST_F(FacilityTest, CreatesByProgIdWithoutRegardToCaseOrByClassId) {
    AutomationObject a;
    EXPECT_TRUE(CreateObject(a, "test.RECORDER", classes));
    // The class ID matches even with its hex digits in lower case.
    EXPECT_TRUE(CreateObject(a, "{00000000-0000-0000-0000-0000000000aa}", classes));
    // A malformed ID fails, and a still holds the object from the last successful creation.
    EXPECT_FALSE(CreateObject(a, "Test.Recorder.{", classes));
    EXPECT_FALSE(a.IsEmpty());
    // The class went into the tests' copy alone, never into the system classes.
    EXPECT_FALSE(CreateObject(a, "Test.Recorder"));
    EXPECT_FALSE(SystemClasses().Find("Test.Recorder"));
}

TEST_F(FacilityTest, FailedCreationLeavesThePreviousObject) {
    const auto previous = recorder.Get();
    EXPECT_FALSE(CreateObject(recorder, "No.Such.Object", classes));
    // The failed creation leaves the very same object in the holder, not an empty one.
    EXPECT_EQ(recorder.Get(), previous);

    Recorder::runs = false;  // an object that cannot be put into its running state
    EXPECT_FALSE(CreateObject(recorder, "Test.Recorder", classes));
    EXPECT_EQ(recorder.Get(), previous);
}

TEST_F(FacilityTest, CreationNeedsAnInitializedThread) {
    bool created = true;
    bool createdAfterInit = false;
    // A fresh thread starts without COM, so the first creation fails.
    std::thread([&] {
        AutomationObject holder;
        created = CreateObject(holder, "Test.Recorder", classes);
        CoInitialize(nullptr);
        CoInitialize(nullptr);  // nested: counted
        CoUninitialize();
        // Initialization nests by count: after two CoInitialize calls and one CoUninitialize the
        // thread is still initialized, so this creation succeeds.
        createdAfterInit = CreateObject(holder, "Test.Recorder", classes);
        CoUninitialize();
        CoUninitialize();  // one too many: does no harm
        CoUninitialize();
        // The next two calls end the count and the third is ignored, so the thread then reports
        // that it is not initialized.
        EXPECT_FALSE(IsAutomationInitialized());
        // S_OK marks the first initialization of the thread and S_FALSE a nested one; each needs
        // its own CoUninitialize.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    }).join();
    EXPECT_FALSE(created);
    EXPECT_TRUE(createdAfterInit);
}

TEST_F(FacilityTest, EveryCallOnAnEmptyHolderGivesTheEmptyValue) {
    AutomationObject empty;
    // The call with no result type must also simply do nothing.
    CallMethod(empty, "Echo");
    EXPECT_TRUE(CallMethod<Variant>(empty, "Echo").IsEmpty());
    EXPECT_EQ(CallMethod<Text>(empty, "Echo"), Text());
    EXPECT_EQ(CallMethod<double>(empty, "Echo"), 0);
    EXPECT_FALSE(CallMethod<bool>(empty, "Echo"));
    EXPECT_TRUE(GetProperty(empty, "Value").IsEmpty());
    EXPECT_FALSE(SetProperty(empty, "Value", 1));
}

TEST_F(FacilityTest, MemberNamesMatchWithoutRegardToCaseAndKind) {
    Recorder::reply = Variant(u"hi");
    EXPECT_EQ(CallMethod<Text>(recorder, "eCHO"), Text("hi"));
    EXPECT_EQ(CallMethod<Text>(recorder, "NoSuchMember"), Text());
    EXPECT_TRUE(SetProperty(recorder, "VALUE", 7));
    // value names only properties, so calling it as a method fails and the double result falls
    // back to 0.
    EXPECT_EQ(CallMethod<double>(recorder, "value"), 0);  // a property is not a method
    EXPECT_EQ(GetProperty(recorder, "value").AsInt32(), 7);
}

TEST_F(FacilityTest, OmittedArgumentsAtTheEndAreDroppedAndBeforeAGivenOneAreMissing) {
    // A trailing omitted argument is dropped entirely, so Open receives nothing.
    CallMethod(recorder, "Open", {omitted});
    EXPECT_TRUE(Recorder::received.empty());

    // The trailing omitted argument is dropped and the leading one becomes Missing, so the object
    // sees two arguments.
    CallMethod(recorder, "Open", {omitted, 5, omitted});
    ASSERT_EQ(Recorder::received.size(), 2u);
    EXPECT_EQ(Recorder::received[0].Type(), VariantType::Missing);
    EXPECT_EQ(Recorder::received[1].AsInt32(), 5);
}

TEST_F(FacilityTest, APropertyWriteWithoutAValueNeverReachesTheObject) {
    ASSERT_TRUE(SetProperty(recorder, "Value", 7));
    Recorder::received.clear();
    const Variant missing = Variant::Missing();
    // Neither the omitted marker nor an explicit Missing counts as a value; neither call reaches
    // Invoke, and the stored 7 stays.
    EXPECT_FALSE(SetProperty(recorder, "Value", omitted));
    EXPECT_FALSE(SetProperty(recorder, "Value", missing));
    EXPECT_TRUE(Recorder::received.empty());
    EXPECT_EQ(GetProperty(recorder, "Value").AsInt32(), 7);
}

// Every property a system object lets callers write: a write with no value fails,
// through the facility and when the object itself is handed no arguments.
TEST_F(FacilityTest, SystemObjectsRefuseAPropertyWriteWithoutAValue) {
    for (const char* progId : {"MSXML2.XMLHTTP", "Adodb.Stream", "MSScriptControl.ScriptControl"}) {
        SCOPED_TRACE(progId);
        AutomationObject holder;
        ASSERT_TRUE(CreateObject(holder, progId));
        const std::shared_ptr<DispatchObject> object = holder.Get();
        for (const MemberInfo& member : object->Members()) {
            if (member.kind != MemberKind::PropertyPut) continue;
            SCOPED_TRACE(member.name);
            EXPECT_FALSE(SetProperty(holder, member.name, omitted));
            Variant result;
            CallError error;
            // An empty argument list passed straight to Invoke must fail as well.
            EXPECT_FALSE(object->Invoke(member.id, {}, result, error));
        }
    }
}

TEST_F(FacilityTest, ArgumentsAreConvertedAndTooManyOrBytesFail) {
    Variant bytes;
    BytesToVariant(bytes, Bytes{1, 2});
    // The narrow Text bytes are read in the process code page and arrive as u"中", as the check
    // below shows.
    CallMethod(recorder, "Open", {Text("\xD6\xD0"), true, bytes});
    ASSERT_EQ(Recorder::received.size(), 3u);
    EXPECT_EQ(Recorder::received[0].AsString(), u"中");
    EXPECT_TRUE(Recorder::received[1].AsBoolean());
    EXPECT_EQ(Recorder::received[2].AsByteArray(), (Bytes{1, 2}));

    Recorder::received.clear();
    Recorder::reply = Variant(u"reached");
    // Four arguments exceed Open's three, and a raw Bytes argument is refused; both fail before
    // Invoke, so received stays empty and the reply never comes back.
    EXPECT_EQ(CallMethod<Text>(recorder, "Open", {1, 2, 3, 4}), Text());
    EXPECT_EQ(CallMethod<Text>(recorder, "Open", {Bytes{1}}), Text());
    EXPECT_TRUE(Recorder::received.empty());
}

TEST_F(FacilityTest, ErrorsRaisedByTheObjectNeverEscape) {
    Recorder::reply = Variant(u"x");
    EXPECT_EQ(CallMethod<Text>(recorder, "Fail"), Text());
    EXPECT_EQ(CallMethod<Text>(recorder, "Throw"), Text());
    EXPECT_TRUE(CallMethod<Variant>(recorder, "Throw").IsEmpty());
}

// What the facade drops, TryCallMethod keeps: the object's code and words, or
// the facility's own code for a call that never reached the object.
TEST_F(FacilityTest, AFailedCallKeepsItsCause) {
    Recorder::reply = Variant(u"x");
    AutomationObject empty;
    // Every call runs while the array is built, so all the results exist before any of them is
    // checked.
    const struct {
        const char* name;
        Expected<Text, CallError> result;
        HResult code;
        std::u16string description;
    } cases[] = {
        {"raised by the object", TryCallMethod<Text>(recorder, "Fail"), Recorder::kRaised,
         u"raised on purpose"},
        {"unknown member", TryCallMethod<Text>(recorder, "Nothing"), hresult::kUnknownName, u""},
        {"too many arguments", TryCallMethod<Text>(recorder, "Echo", {1}), hresult::kBadParamCount,
         u""},
        {"bytes as an argument", TryCallMethod<Text>(recorder, "Open", {Bytes{1}}),
         hresult::kTypeMismatch, u""},
        {"empty holder", TryCallMethod<Text>(empty, "Echo"), hresult::kNoObject, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.result.HasValue());
        EXPECT_EQ(static_cast<std::uint32_t>(c.result.Error().code),
                  static_cast<std::uint32_t>(c.code));
        EXPECT_EQ(c.result.Error().description, c.description);
    }
    const Expected<Text, CallError> echoed = TryCallMethod<Text>(recorder, "Echo");
    ASSERT_TRUE(echoed.HasValue());
    EXPECT_EQ(echoed.Value(), Text("x"));
    // Null reaches the object but has no text form, so the failure comes from the result
    // conversion and reports a type mismatch.
    Recorder::reply = Variant::Null();  // reaches the object, yet cannot become a text
    EXPECT_EQ(static_cast<std::uint32_t>(TryCallMethod<Text>(recorder, "Echo").Error().code),
              static_cast<std::uint32_t>(hresult::kTypeMismatch));
}

struct ResultCase {
    const char* name;
    Variant reply;
    const char* text;  // nullptr: the conversion fails
    double number;
    bool flag;
};

TEST_F(FacilityTest, ResultsConvertToTheKindAskedFor) {
    const double nan = std::nan("");
    // Each reply is read back as text, as a number and as a flag. A boolean true is -1 as a
    // number. A number's flag is false for 0 and -0 but true for NaN. Text becomes a number only
    // when it parses, so "abc" and "True" give 0, and the flag is true for " 12.5 " and for "True"
    // but false for "abc".
    const ResultCase cases[] = {
        {"empty", Variant(), "", 0, false},
        {"null fails", Variant::Null(), nullptr, 0, false},
        {"true", Variant(true), "true", -1, true},
        {"false", Variant(false), "false", 0, false},
        {"int32", Variant(std::int32_t{-42}), "-42", -42, true},
        {"whole double", Variant(3.0), "3", 3, true},
        {"fraction", Variant(0.1), "0.1", 0.1, true},
        {"large", Variant(1e21), "1e+21", 1e21, true},
        {"small", Variant(1.5e-7), "1.5e-7", 1.5e-7, true},
        {"negative zero", Variant(-0.0), "0", 0, false},
        {"nan", Variant(nan), "NaN", nan, true},
        {"number text", Variant(u" 12.5 "), " 12.5 ", 12.5, true},
        {"word text", Variant(u"abc"), "abc", 0, false},
        {"text true", Variant(u"True"), "True", 0, true},
        {"chinese text", Variant(u"中文"), "\xD6\xD0\xCE\xC4", 0, false},
        {"text ends at NUL", Variant(std::u16string(u"ab\0c", 4)), "ab", 0, false},
        {"bytes", Variant(Bytes{1}), nullptr, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::reply = c.reply;
        // A failed conversion, marked by a null text, must give the empty Text.
        EXPECT_EQ(CallMethod<Text>(recorder, "Echo"), Text(c.text ? c.text : ""));
        const double number = CallMethod<double>(recorder, "Echo");
        // NaN never equals itself, so it is checked with isnan instead.
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(number));
        } else {
            EXPECT_EQ(number, c.number);
        }
        EXPECT_EQ(CallMethod<bool>(recorder, "Echo"), c.flag);
    }
}

// FormatNumber writes plain digits below 1e21 and exponent form from 1e21 up; it also uses
// exponent form for values smaller than 0.000001. Each value gets the shortest digits that read
// back as the same double, as 0.30000000000000004 shows.
TEST(NumberFormatTest, FollowsJavaScriptLayout) {
    const std::pair<double, const char*> cases[] = {
        {1, "1"},
        {-1.25, "-1.25"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FormatNumber(value), text);
    }
}

TEST_F(FacilityTest, ShareObjectAddsAReferenceAndClearReleasesOne) {
    std::weak_ptr<DispatchObject> watch = recorder.Get();
    AutomationObject shared;
    // Both holders now refer to one object, which lives until both are cleared, as the weak
    // pointer shows.
    ShareObject(shared, recorder);
    EXPECT_EQ(shared.Get(), recorder.Get());
    ClearObject(recorder);
    EXPECT_TRUE(recorder.IsEmpty());
    EXPECT_FALSE(watch.expired());
    ClearObject(shared);
    EXPECT_TRUE(watch.expired());

    AutomationObject fromEmpty;
    // Sharing from an empty holder leaves the target empty.
    ShareObject(fromEmpty, recorder);
    EXPECT_TRUE(fromEmpty.IsEmpty());
}

TEST(VariantBytesTest, ConvertsByteArraysAndStringsOnly) {
    Variant v;
    BytesToVariant(v, Bytes{});
    EXPECT_EQ(v.Type(), VariantType::ByteArray);
    EXPECT_TRUE(VariantToBytes(v).empty());
    BytesToVariant(v, Bytes{0, 255});
    EXPECT_EQ(VariantToBytes(v), (Bytes{0, 255}));
    // A string becomes its UTF-16 code units with the low byte first: 'A' gives 41 00 and U+4E2D
    // gives 2D 4E.
    EXPECT_EQ(VariantToBytes(Variant(u"A\u4E2D")), (Bytes{0x41, 0x00, 0x2D, 0x4E}));
    // Anything other than a byte array or a string, such as a number or Null, yields no bytes.
    EXPECT_TRUE(VariantToBytes(Variant(3.0)).empty());
    EXPECT_TRUE(VariantToBytes(Variant::Null()).empty());
    ClearVariant(v);
    EXPECT_TRUE(v.IsEmpty());
}

}  // namespace
}  // namespace brenvik
