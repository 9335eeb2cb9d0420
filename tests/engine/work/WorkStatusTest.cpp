/*
 * Checks the values that report how a work ended: the status with its optional payload, the state
 * a composite work derives from a status, and the counter that limits retries. Payload checks turn
 * a status into a property tree and flatten that into one line of text, so a single string
 * comparison covers the result, the retry flag and the payload. Exceptions are thrown and captured
 * on the spot, which lets the tests build exception payloads without running a work.
 */
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/work/CompositeWorkState.h"
#include "engine/work/LimitedRetryable.h"
#include "engine/work/WorkErrorData.h"
#include "engine/work/WorkExceptionData.h"
#include "engine/work/WorkStatus.h"
#include "platform/Exception.h"
#include "tests/engine/work/WorkTestSupport.h"

namespace pmx {
namespace {

// "key=value" for every leaf of the tree, depth first, joined with spaces.
std::string Flatten(const boost::property_tree::ptree& tree, const std::string& prefix = "") {
    std::string flat;
    for (const auto& [key, child] : tree) {
        const std::string path = prefix.empty() ? key : prefix + "." + key;
        // A node without children counts as a leaf. For a node with children only the children are
        // printed, so text stored on the node itself would not show up. A child errorMessage under
        // data becomes "data.errorMessage=bad crc".
        const std::string part = child.empty() ? path + "=" + child.data() : Flatten(child, path);
        flat += (flat.empty() ? "" : " ") + part;
    }
    return flat;
}

std::string Describe(const WorkDescriptor& descriptor) {
    boost::property_tree::ptree tree;
    descriptor.Describe(tree);
    return Flatten(tree);
}

// Returns what thrower threw, or null if it returned normally. The exception_ptr keeps the
// exception alive after the handler has ended, so a payload can hold it and rethrow it later.
std::exception_ptr Capture(const std::function<void()>& thrower) {
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Works on its own copy, so a table row can set the flag inside an expression.
WorkStatus Retrying(WorkStatus status) {
    status.retry = true;
    return status;
}

TEST(WorkStatusTest, DescribesItselfAndItsData) {
    const std::runtime_error diskError("disk full");
    // Stands in for the exception that a payload without an exception_ptr reports. Asking
    // Exception::Type for both names keeps the expected strings independent of how the platform
    // spells type names.
    const std::logic_error noException("WorkExceptionData::Rethrow called with no exception_ptr");
    const std::string runtimeType = Exception::Type(diskError);
    const std::string logicType = Exception::Type(noException);
    // The expected text holds results as numbers, so these rows also pin the enumerator values:
    // Success 0, Failure 1, Interrupted 2, RetryableError 3, FatalError 4.
    struct Case {
        const char* name;
        WorkStatus status;
        std::string described;
        std::string summary;
    } cases[] = {
        {"no data: only result and retry", WorkStatus(WorkResult::Success), "result=0 retry=false",
         ""},
        {"retry flag", Retrying(WorkStatus(WorkResult::RetryableError)), "result=3 retry=true", ""},
        {"error message", test::ErrorStatus(WorkResult::Failure, "bad crc"),
         "result=1 retry=false data.errorMessage=bad crc", "bad crc"},
        {"standard exception",
         WorkStatus(WorkResult::FatalError,
                    WorkExceptionData::Create(Capture([&] { throw diskError; }))),
         "result=4 retry=false data.exception=" + runtimeType + " data.what=disk full",
         runtimeType},
        {"other exception",
         WorkStatus(WorkResult::FatalError, WorkExceptionData::Create(Capture([] { throw 7; }))),
         "result=4 retry=false data.exception=Unknown exception type", "Unknown exception type"},
        {"no exception held",
         WorkStatus(WorkResult::Interrupted, WorkExceptionData::Create(nullptr)),
         "result=2 retry=false data.exception=" + logicType +
             " data.what=WorkExceptionData::Rethrow called with no exception_ptr",
         logicType},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(c.status), c.described) << c.name;
        // The first two rows carry no payload, so data is null there and the summary is taken as
        // empty.
        EXPECT_EQ(c.status.data ? c.status.data->ErrorSummary() : "", c.summary) << c.name;
    }
}

TEST(WorkStatusTest, RethrowGivesBackTheCapturedException) {
    const auto data = WorkExceptionData::Create(Capture([] { throw std::out_of_range("x"); }));
    // std::out_of_range derives from std::logic_error, so expecting the derived type tells the
    // captured exception apart from the plain logic_error thrown when none is held.
    EXPECT_THROW(data->Rethrow(), std::out_of_range);
    try {
        WorkExceptionData(nullptr).Rethrow();
        // Reached only if Rethrow returns; without it the test would pass when nothing is thrown.
        ADD_FAILURE() << "Rethrow with no exception returned";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "WorkExceptionData::Rethrow called with no exception_ptr");
    }
}

// Transfer payloads combine the general ones; the virtual base keeps that unambiguous.
class CombinedData : public WorkErrorData, public WorkExceptionData {
public:
    CombinedData() : WorkErrorData("both"), WorkExceptionData(nullptr) {}
    // Both bases bring their own Describe and ErrorSummary, so this class has to choose. It takes
    // the error side for both, which is why the exception half is missing from the expected text.
    void Describe(boost::property_tree::ptree& tree) const override {
        WorkErrorData::Describe(tree);
    }
    std::string ErrorSummary() const override { return WorkErrorData::ErrorSummary(); }
};

TEST(WorkStatusTest, PayloadsCombineOverOneVirtualBase) {
    const WorkStatus status(WorkResult::Failure, std::make_shared<CombinedData>());
    EXPECT_EQ(status.data->ErrorSummary(), "both");
    // The exception half can still be reached through the base pointer, although the description
    // does not mention it.
    EXPECT_NE(dynamic_cast<const WorkExceptionData*>(status.data.get()), nullptr);
    EXPECT_EQ(Describe(status), "result=1 retry=false data.errorMessage=both");
}

TEST(CompositeWorkStateTest, CompletedUnlessInterruptedOrRetryable) {
    const CompositeWorkState initial;
    EXPECT_FALSE(initial.completed);
    // A default state holds FatalError yet is not completed, while a state built from a FatalError
    // status is, as the last row below shows.
    EXPECT_EQ(initial.status.result, WorkResult::FatalError);
    EXPECT_EQ(initial.status.data, nullptr);

    const struct {
        WorkResult result;
        bool completed;
    } cases[] = {{WorkResult::Success, true},
                 {WorkResult::Failure, true},
                 {WorkResult::Interrupted, false},
                 {WorkResult::RetryableError, false},
                 {WorkResult::FatalError, true}};
    for (const auto& c : cases) {
        // Success gets a message too, so data is set in all rows and can be dereferenced below.
        const CompositeWorkState state(test::ErrorStatus(c.result, "x"));
        EXPECT_EQ(state.completed, c.completed) << test::ResultName(c.result);
        EXPECT_EQ(state.status.result, c.result);
        EXPECT_EQ(state.status.data->ErrorSummary(), "x");
    }
}

TEST(LimitedRetryableTest, SpendsAndRestoresItsBudget) {
    // A budget of zero refuses the very first retry.
    LimitedRetryable none(0);
    EXPECT_FALSE(none.RetriesRemain());
    EXPECT_FALSE(none.Retry());

    LimitedRetryable two(2);
    EXPECT_TRUE(two.Retry());
    EXPECT_TRUE(two.RetriesRemain());
    EXPECT_TRUE(two.Retry());
    EXPECT_FALSE(two.RetriesRemain());
    // With a budget of 2, two calls succeed and the third is refused. The refused call is not
    // counted, so Used stays at 2 until Reset brings it back to 0.
    EXPECT_FALSE(two.Retry());
    EXPECT_EQ(two.Used(), 2u);
    two.Reset();
    EXPECT_TRUE(two.RetriesRemain());
    EXPECT_EQ(two.Used(), 0u);
}

}  // namespace
}  // namespace pmx
