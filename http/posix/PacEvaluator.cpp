/*
 * Evaluates a PAC script in a Duktape heap made for that one call and returns the string its
 * FindProxyForURL gives. FindProxyForUrl creates the heap, installs the native helpers, runs the
 * JavaScript helpers and then the script in the same global scope, and finally calls the function
 * the script defined. One HeapContext, given to Duktape as its user data, links the parts: the
 * allocation functions keep their count in it and pmx_duk_exec_timeout_check reads its deadline.
 * An error while the script runs ends in an empty string.
 */
#include "http/posix/PacEvaluator.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <duktape.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

namespace pmx::http::posix {

namespace {

using Clock = PacEvaluator::Clock;

// The standard PAC helpers that need no system access, in plain JavaScript. dnsResolve and
// myIpAddress are native and installed before this runs.
constexpr const char* kHelpers = R"js(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
    host = String(host); domain = String(domain);
    return host.length >= domain.length &&
           host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
    host = String(host); hostdom = String(hostdom);
    return host === hostdom || hostdom.lastIndexOf(host + '.', 0) === 0;
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function __pmxIp(text) {
    var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text));
    if (!m) return null;
    var n = 0;
    for (var i = 1; i <= 4; i++) {
        var part = parseInt(m[i], 10);
        if (part > 255) return null;
        n = n * 256 + part;
    }
    return n;
}
function isInNet(host, pattern, mask) {
    var ip = __pmxIp(host);
    if (ip === null) {
        var resolved = dnsResolve(host);
        if (resolved === null) return false;
        ip = __pmxIp(resolved);
    }
    var net = __pmxIp(pattern), bits = __pmxIp(mask);
    if (ip === null || net === null || bits === null) return false;
    for (var i = 0; i < 4; i++) {
        var unit = Math.pow(256, 3 - i);
        var m = Math.floor(bits / unit) % 256;
        if ((Math.floor(ip / unit) % 256 & m) !== (Math.floor(net / unit) % 256 & m)) return false;
    }
    return true;
}
// '*' and '?' stand for any characters, line breaks too: '.' would stop at one.
function shExpMatch(text, pattern) {
    var source = String(pattern).replace(/[.+^${}()|[\]\\]/g, '\\$&')
                                .replace(/\*/g, '[\\s\\S]*').replace(/\?/g, '[\\s\\S]');
    return new RegExp('^' + source + '$').test(String(text));
}
var __pmxDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __pmxMonths = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN',
                   'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
// The arguments without a trailing "GMT", and whether it was there.
function __pmxArgs(args) {
    var list = Array.prototype.slice.call(args);
    var gmt = list.length > 0 && list[list.length - 1] === 'GMT';
    if (gmt) list.pop();
    return { list: list, gmt: gmt, now: new Date() };
}
// Inclusive, and wrapping around when the range starts after it ends.
function __pmxWithin(value, first, last) {
    return first <= last ? first <= value && value <= last : value >= first || value <= last;
}
function weekdayRange() {
    var a = __pmxArgs(arguments);
    if (a.list.length < 1) return false;
    var today = a.gmt ? a.now.getUTCDay() : a.now.getDay();
    var first = __pmxDays.indexOf(a.list[0]);
    var last = a.list.length > 1 ? __pmxDays.indexOf(a.list[1]) : first;
    if (first < 0 || last < 0) return false;
    return __pmxWithin(today, first, last);
}
function dateRange() {
    var a = __pmxArgs(arguments);
    var n = a.list.length;
    if (n < 1 || n > 6 || (n > 1 && n % 2 === 1)) return false;
    var now = {
        d: a.gmt ? a.now.getUTCDate() : a.now.getDate(),
        m: a.gmt ? a.now.getUTCMonth() : a.now.getMonth(),
        y: a.gmt ? a.now.getUTCFullYear() : a.now.getFullYear()
    };
    function parts(values) {
        var p = {};
        for (var i = 0; i < values.length; i++) {
            var month = __pmxMonths.indexOf(values[i]);
            var number = parseInt(values[i], 10);
            if (month >= 0) p.m = month;
            else if (isNaN(number)) return null;
            else if (number < 32) p.d = number;
            else p.y = number;
        }
        return p;
    }
    function key(p, of) {
        return (p.y !== undefined ? of.y * 10000 : 0) + (p.m !== undefined ? of.m * 100 : 0) +
               (p.d !== undefined ? of.d : 0);
    }
    var half = n === 1 ? 1 : n / 2;
    var first = parts(a.list.slice(0, half));
    var last = n === 1 ? first : parts(a.list.slice(half));
    if (first === null || last === null) return false;
    return __pmxWithin(key(first, now), key(first, first), key(first, last));
}
function timeRange() {
    var a = __pmxArgs(arguments);
    var n = a.list.length;
    var t = a.now;
    var h = a.gmt ? t.getUTCHours() : t.getHours();
    var m = a.gmt ? t.getUTCMinutes() : t.getMinutes();
    var s = a.gmt ? t.getUTCSeconds() : t.getSeconds();
    var v = a.list.map(function (x) { return parseInt(x, 10); });
    for (var i = 0; i < n; i++) if (isNaN(v[i])) return false;
    if (n === 1) return h === v[0];
    if (n === 2) return __pmxWithin(h, v[0], v[1]);
    if (n === 4) return __pmxWithin(h * 60 + m, v[0] * 60 + v[1], v[2] * 60 + v[3]);
    if (n === 6) {
        return __pmxWithin(h * 3600 + m * 60 + s, v[0] * 3600 + v[1] * 60 + v[2],
                           v[3] * 3600 + v[4] * 60 + v[5]);
    }
    return false;
}
)js";

// Per evaluation: the deadline the interrupt checks and the memory in use.
struct HeapContext {
    std::optional<Clock::time_point> deadline;
    // Sum of the sizes Duktape asked for, without the headers. It stays at or below kMemoryLimit,
    // which the subtractions in Allocate and Reallocate rely on.
    std::size_t allocated = 0;
};

// Without a deadline this is false; the exact moment of the deadline already counts as past.
bool PastDeadline(const HeapContext& context) {
    return context.deadline && Clock::now() >= *context.deadline;
}

// Allocation with a size header, so the heap's total can be capped.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Stores the requested size in front of the block, since Free and Reallocate are given only a
// pointer. With a 16-byte header, a request for 100 bytes takes 116 from malloc, adds 100 to the
// count and returns the address 16 bytes in.
void* Allocate(void* udata, duk_size_t size) {
    auto* context = static_cast<HeapContext*>(udata);
    // Compares with the room left rather than adding to the count, as a huge size could overflow
    // the sum and pass.
    if (size > PacEvaluator::kMemoryLimit - context->allocated) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof(size));
    context->allocated += size;
    // A header as long as the strictest fundamental alignment keeps the returned address aligned
    // for any ordinary type.
    return block + kHeader;
}

// Steps back over the header to the address malloc gave, and takes the stored size off the count.
void Free(void* udata, void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof(size));
    static_cast<HeapContext*>(udata)->allocated -= size;
    std::free(block);
}

// Follows realloc's contract: a null pointer allocates, size 0 frees, and on failure the old block
// stays valid and counted.
void* Reallocate(void* udata, void* pointer, duk_size_t size) {
    if (!pointer) return Allocate(udata, size);
    if (size == 0) {
        Free(udata, pointer);
        return nullptr;
    }
    auto* context = static_cast<HeapContext*>(udata);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t old = 0;
    std::memcpy(&old, block, sizeof(old));
    // Only growth is checked, and only the difference: going from 100 to 160 bytes needs 60 bytes
    // of room, while shrinking passes even at the limit.
    if (size > old && size - old > PacEvaluator::kMemoryLimit - context->allocated) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown) return nullptr;
    // realloc carried the old header along with the contents, so the stored size must be replaced
    // or a later Free would subtract the wrong amount.
    std::memcpy(grown, &size, sizeof(size));
    context->allocated = context->allocated - old + size;
    return grown + kHeader;
}

// Duktape requires that its fatal error handler does not return, hence the abort.
void Fatal(void*, const char* message) {
    // Only reached on a broken heap; there is nothing to unwind to.
    std::fprintf(stderr, "PAC engine fatal error: %s\n", message ? message : "");
    std::abort();
}

// The first IPv4 address of `host`. Blocking is fine: the helper process is ended at the
// deadline whatever it is doing.
std::optional<std::string> Resolve(const std::string& host) {
    in_addr literal{};
    // An address already in dotted form is returned as it stands, without a lookup.
    if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) return host;
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return std::nullopt;
    std::optional<std::string> address;
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    // The text is copied into `address`, so nothing refers to the result list once it is freed.
    if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text))) address = text;
    ::freeaddrinfo(result);
    return address;
}

// Native dnsResolve(host). The value left on top of the stack is the result, and returning 1 tells
// Duktape there is one.
duk_ret_t DnsResolve(duk_context* ctx) {
    // Turns any argument into text without throwing; a missing one arrives as undefined and is
    // looked up as "undefined".
    const std::string host = duk_safe_to_string(ctx, 0);
    const std::optional<std::string> address = Resolve(host);
    if (address) {
        duk_push_string(ctx, address->c_str());
    } else {
        // isResolvable and isInNet compare with null exactly, so a failed lookup must not yield
        // undefined or an empty string.
        duk_push_null(ctx);
    }
    return 1;
}

duk_ret_t MyIpAddress(duk_context* ctx) {
    std::string address = "127.0.0.1";
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
            // ifa_addr can be null for an interface without an address, so it is tested before the
            // family is read.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
            if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text))) {
                address = text;
                break;
            }
        }
        ::freeifaddrs(interfaces);
    }
    duk_push_string(ctx, address.c_str());
    return 1;
}

// Lets unique_ptr destroy the heap on every return path of FindProxyForUrl.
struct HeapDeleter {
    void operator()(duk_context* ctx) const { duk_destroy_heap(ctx); }
};

// Compiles and runs `source` at the top level; false on any error.
bool Run(duk_context* ctx, const std::string& source, const char* name) {
    // The compile call takes this name off the stack and uses it as the file name in script
    // errors.
    duk_push_string(ctx, name);
    // A failed compile leaves its error value on the stack; the caller then gives up the whole
    // heap, so it is not popped here.
    if (duk_pcompile_lstring_filename(ctx, 0, source.data(), source.size()) != 0) return false;
    const bool ok = duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
    // The call leaves one value, a result or an error, and neither is needed: what counts is the
    // globals the source defined.
    duk_pop(ctx);
    return ok;
}

}  // namespace

// Hook through which Duktape asks, while running bytecode, whether to stop; a nonzero answer makes
// it raise an error. It has C linkage so that the engine's C code can call it by this name, and
// udata is the HeapContext passed to duk_create_heap.
extern "C" int pmx_duk_exec_timeout_check(void* udata) {
    return udata && PastDeadline(*static_cast<HeapContext*>(udata)) ? 1 : 0;
}

std::string PacEvaluator::FindProxyForUrl(const std::string& script, const std::string& url,
                                          const std::string& host,
                                          std::optional<Clock::time_point> deadline) {
    // Must be declared before the heap: locals are destroyed in reverse order, and destroying the
    // heap calls Free, which still updates this context.
    HeapContext context;
    context.deadline = deadline;
    const std::unique_ptr<duk_context, HeapDeleter> heap(
        duk_create_heap(Allocate, Reallocate, Free, &context, Fatal));
    if (!heap) return {};
    duk_context* ctx = heap.get();

    // The last argument fixes the parameter count: DnsResolve finds exactly one value at index 0
    // however many the script passes, and MyIpAddress finds none.
    duk_push_c_function(ctx, DnsResolve, 1);
    duk_put_global_string(ctx, "dnsResolve");
    duk_push_c_function(ctx, MyIpAddress, 0);
    duk_put_global_string(ctx, "myIpAddress");
    // The engine's own object is no business of a PAC script.
    duk_push_global_object(ctx);
    // Has to happen before any PAC code runs, since a script could otherwise keep a reference to
    // the object.
    duk_del_prop_string(ctx, -1, "Duktape");
    duk_pop(ctx);
    // The helpers go first because the script may call them while it loads. The script can also
    // replace them, as both share one global object.
    if (!Run(ctx, kHelpers, "pac-helpers") || !Run(ctx, script, "pac")) return {};

    // A script that loads without defining the function, or that gives the name to something not
    // callable, counts as failed.
    if (!duk_get_global_string(ctx, "FindProxyForURL") || !duk_is_callable(ctx, -1)) return {};
    duk_push_lstring(ctx, url.data(), url.size());
    duk_push_lstring(ctx, host.data(), host.size());
    // The call replaces the function and its two arguments with one value, the answer or an error.
    // Other types are refused rather than converted, so a returned null does not become the text
    // "null".
    if (duk_pcall(ctx, 2) != DUK_EXEC_SUCCESS || !duk_is_string(ctx, -1)) return {};
    duk_size_t length = 0;
    const char* answer = duk_get_lstring(ctx, -1, &length);
    // The characters belong to the heap, so they are copied into the result before the heap is
    // destroyed on return.
    return std::string(answer, length);
}

}  // namespace pmx::http::posix
