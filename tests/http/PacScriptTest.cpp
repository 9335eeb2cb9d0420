/*
 * Evaluates proxy auto-configuration scripts and checks both their answers and the limits on how
 * long they may run. FindProxyForUrl takes a script, a URL and an absolute deadline, and an empty
 * answer means a direct connection. The tests call it directly, through an AutomaticProxy inside a
 * CurlRequest, and from several threads at once. Evaluation depends on a helper program whose path
 * an environment variable can override.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/CurlRequest.h"
#include "http/StringstreamWriter.h"
#include "http/posix/AutomaticProxy.h"
#include "http/posix/PacScript.h"
#include "tests/support/http/HttpServer.h"

namespace pmx::http::posix {
namespace {

using namespace std::chrono_literals;

// Wraps the expression in a complete script. String() is needed because a result that is not a
// string counts as no answer, as the script returning 42 below shows; booleans and numbers would
// otherwise come back empty.
std::string Evaluate(const std::string& expression, const std::string& url = "http://a.b/") {
    return PacScript::FindProxyForUrl(
        "function FindProxyForURL(url, host) { return String(" + expression + "); }", url,
        PacScript::Clock::now() + 10s);
}

// Reads the number of threads in this process from the Linux proc file, or returns -1 if the line
// is not found. The prefix has 8 characters, and stoi skips the white space after it.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

TEST(PacScriptTest, StandardHelpers) {
    // Cases that look at the clock cover a full range, name past years, or build their argument
    // from the current UTC date and pass 'GMT', so the expected text depends on neither the day
    // nor the local time zone.
    const std::pair<std::string, std::string> cases[] = {
        {"host + ' ' + url", "www.example.com http://www.example.com/x?y"},
        {"isPlainHostName('www')", "true"},
        {"isPlainHostName('www.example.com')", "false"},
        {"dnsDomainIs('www.example.com', '.example.com')", "true"},
        {"dnsDomainIs('www', '.example.com')", "false"},
        {"localHostOrDomainIs('www', 'www.example.com')", "true"},
        {"localHostOrDomainIs('www.example.com', 'www.example.com')", "true"},
        {"localHostOrDomainIs('home.example.com', 'www.example.com')", "false"},
        {"isInNet('192.168.1.7', '192.168.0.0', '255.255.0.0')", "true"},
        {"isInNet('192.169.1.7', '192.168.0.0', '255.255.0.0')", "false"},
        {"isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0')", "true"},
        {"dnsResolve('127.0.0.1')", "127.0.0.1"},
        {"isResolvable('127.0.0.1')", "true"},
        {"/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())", "true"},
        {"dnsDomainLevels('www.example.com')", "2"},
        {"dnsDomainLevels('www')", "0"},
        {"shExpMatch('http://a.example.com/x', '*.example.com/*')", "true"},
        {"shExpMatch('abc', 'a?c')", "true"},
        {"shExpMatch('axc', 'a.c')", "false"},
        {"shExpMatch('a.c', 'a.c')", "true"},
        {"shExpMatch('a\\nb', '*') + ' ' + shExpMatch('a\\nb', 'a?b')", "true true"},
        {"weekdayRange('SUN', 'SAT')", "true"},
        {"weekdayRange('MON', 'SUN', 'GMT')", "true"},
        {"weekdayRange(['SUN','MON','TUE','WED','THU','FRI','SAT'][new Date().getUTCDay()],"
         " 'GMT')",
         "true"},
        {"weekdayRange('XYZ')", "false"},
        {"timeRange(0, 23)", "true"},
        {"timeRange(0, 0, 0, 23, 59, 59, 'GMT')", "true"},
        {"timeRange(new Date().getUTCHours(), 'GMT')", "true"},
        {"dateRange('JAN', 'DEC')", "true"},
        {"dateRange(1, 31)", "true"},
        {"dateRange(new Date().getUTCFullYear(), 'GMT')", "true"},
        {"dateRange(1995, 1996)", "false"},
        {"dateRange(1, 'JAN', 1995, 31, 'DEC', 1995)", "false"},
        // Nothing beyond the language and the helpers.
        {"typeof Duktape", "undefined"},
        {"typeof require + typeof print + typeof alert", "undefinedundefinedundefined"},
    };
    for (const auto& [expression, answer] : cases) {
        EXPECT_EQ(Evaluate(expression, "http://www.example.com/x?y"), answer) << expression;
    }
}

TEST(PacScriptTest, HostileOrBrokenScriptsMeanDirect) {
    // The cases run through endless loops inside and outside the function, a loop that catches its
    // own errors, unbounded memory, endless recursion and a regular expression that backtracks
    // exponentially. The rest fail at once: a thrown error, a result that is no string, a syntax
    // error, a name that is no function, and an empty script.
    const std::string cases[] = {
        "function FindProxyForURL(url, host) { for (;;) {} }",
        "for (;;) {}",
        "function FindProxyForURL(url, host) {"
        "  for (;;) { try { for (;;) {} } catch (e) {} } }",
        "function FindProxyForURL(url, host) {"
        "  var a = []; for (;;) a.push(new Array(100000).join('x')); }",
        "function FindProxyForURL(url, host) { return FindProxyForURL(url, host); }",
        "function FindProxyForURL(url, host) { return /(a+)+$/.test("
        "  'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!') ? 'PROXY a:1' : 'x'; }",
        "function FindProxyForURL(url, host) { throw new Error('no'); }",
        "function FindProxyForURL(url, host) { return 42; }",
        "function FindProxyForURL(url, host) { return 'PROXY a:1'",
        "var FindProxyForURL = 'not a function';",
        "",
    };
    for (const std::string& script : cases) {
        // Taken anew for each script, so an earlier one that used up its 300 ms does not shorten
        // the time of the next.
        const auto start = PacScript::Clock::now();
        EXPECT_EQ(PacScript::FindProxyForUrl(script, "http://a.b/", start + 300ms), "") << script;
    }
}

TEST(PacScriptTest, NeverReturningScriptLeavesTheRequestDirectAndNothingRunning) {
    test::HttpServer origin;
    origin.ServeBody("/file", "direct");
    // Counted after the server has been created, so its threads are in both counts and a
    // difference points to the evaluation.
    const int threadsBefore = ThreadCount();
    auto proxy = AutomaticProxy::FromScript("function FindProxyForURL(u, h) { for (;;) {} }", 500);
    std::stringstream body;
    StringstreamWriter writer(body);

    CurlRequest request(Params(origin.Url("/file"), writer), proxy);
    const Status status = request.GetResponse();

    // Giving up on the script must not fail the request: it goes to the origin without a proxy.
    EXPECT_EQ(status.state, State::Success);
    EXPECT_EQ(status.proxyUrl, "");
    EXPECT_EQ(body.str(), "direct");
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST(PacScriptTest, QuickAnswersArriveWhileOtherThreadsRunEndlessScripts) {
    constexpr int kQuickThreads = 3;
    constexpr int kRounds = 4;
    constexpr int kEndlessThreads = 3;
    const std::string quick =
        "function FindProxyForURL(url, host) { return 'PROXY ' + host + ':3128'; }";
    const std::string endless = "function FindProxyForURL(url, host) { for (;;) {} }";
    // One deadline for every evaluation, far beyond what a quick one needs: a quick answer held
    // back until an endless script ends would come too late and be thrown away.
    const auto deadline = PacScript::Clock::now() + 20s;

    std::mutex mutex;
    std::condition_variable progressed;
    int quickDone = 0;
    int endlessDone = 0;
    // One slot for each quick evaluation, 3 * 4 = 12 in all.
    std::vector<std::string> answers(kQuickThreads * kRounds);
    std::vector<int> endlessDoneWhenAnswered(kQuickThreads * kRounds, -1);
    std::vector<std::thread> threads;
    for (int e = 0; e < kEndlessThreads; ++e) {
        // Started one by one while the quick threads are busy, so that each one starts in the
        // middle of quick evaluations.
        threads.emplace_back([&, e] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The endless threads start once 0, 2 and 4 quick answers are in, out of 12.
                progressed.wait(lock, [&] { return quickDone >= e * 2; });
            }
            // Runs without the mutex, since it returns only when the deadline has passed and would
            // otherwise block the quick threads from recording their answers.
            EXPECT_EQ(PacScript::FindProxyForUrl(endless, "http://endless.example/", deadline), "");
            std::lock_guard<std::mutex> lock(mutex);
            ++endlessDone;
        });
    }
    for (int q = 0; q < kQuickThreads; ++q) {
        threads.emplace_back([&, q] {
            for (int round = 0; round < kRounds; ++round) {
                // Thread 2 in round 3 gets 2 * 4 + 3 = 11. The index also goes into the host name,
                // so an answer delivered to the wrong caller would be noticed.
                const int index = q * kRounds + round;
                const std::string url = "http://h" + std::to_string(index) + ".example/";
                const std::string answer = PacScript::FindProxyForUrl(quick, url, deadline);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    answers[index] = answer;
                    // Read under the same lock that guards the increment, so it tells how many
                    // endless scripts had ended when this answer was recorded.
                    endlessDoneWhenAnswered[index] = endlessDone;
                    ++quickDone;
                }
                // Wakes all waiters, because each endless thread waits for a different count.
                progressed.notify_all();
            }
        });
    }
    for (auto& thread : threads) thread.join();

    for (int index = 0; index < kQuickThreads * kRounds; ++index) {
        EXPECT_EQ(answers[index], "PROXY h" + std::to_string(index) + ".example:3128");
        // 0 means that all three endless scripts were still running or not yet started.
        EXPECT_EQ(endlessDoneWhenAnswered[index], 0)
            << "quick answer " << index << " came only after an endless script ended";
    }
}

TEST(PacScriptTest, MissingHelperMeansDirect) {
    const char* const kVariable = "PMX_PAC_HELPER";
    // The last argument replaces a value that is already set. The variable is removed again before
    // the answer is checked, so the evaluation below and later tests are not affected.
    ASSERT_EQ(::setenv(kVariable, "/nonexistent/pmx_pac_helper", 1), 0);
    const std::string answer =
        PacScript::FindProxyForUrl("function FindProxyForURL(url, host) { return 'PROXY a:1'; }",
                                   "http://a.b/", PacScript::Clock::now() + 10s);
    ::unsetenv(kVariable);

    EXPECT_EQ(answer, "");
    // The same answer now comes through, so the missing helper caused the empty one and the
    // failure was not remembered.
    EXPECT_EQ(Evaluate("'PROXY a:1'"), "PROXY a:1") << "the built helper is found again";
}

}  // namespace
}  // namespace pmx::http::posix
