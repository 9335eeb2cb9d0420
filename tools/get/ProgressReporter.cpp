/*
 * Writes a transfer's status as JSON lines on one stream or as text for people on the other,
 * depending on the style. Update is meant to be called often and limits itself to the style's
 * interval; Event and Failure write at once. Each progress text or JSON object asks the source
 * given to SetNodeStatistics for fresh node figures. On a terminal, lineWidth_ remembers how much
 * of the redrawn line is on screen, so the next text can cover it and EndTerminalLine can wipe it
 * before an ordinary line.
 */
#include "tools/get/ProgressReporter.h"

#include <cstdio>
#include <exception>
#include <ostream>
#include <sstream>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "platform/Json.h"
#include "tools/get/GetExitCode.h"

namespace pmx::tools {
namespace {

using namespace std::chrono_literals;

// How often each style draws progress.
ProgressReporter::Clock::duration Interval(ProgressReporter::Style style) {
    // Quiet's zero has no effect, since Update returns for that style before asking for the
    // interval.
    switch (style) {
        case ProgressReporter::Style::Terminal:
            return 200ms;
        case ProgressReporter::Style::Json:
            return 500ms;
        case ProgressReporter::Style::Lines:
            return 5s;
        case ProgressReporter::Style::Quiet:
            break;
    }
    return 0ms;
}

// The larger of the downloaded and verified counts: a verification downloads nothing.
uint64_t DoneBytes(const TransferStatus& status) {
    return std::max(status.progressBytes, status.verifiedBytes);
}

uint64_t TotalBytes(const std::vector<ProgressReporter::NodeBytes>& nodes) {
    uint64_t total = 0;
    for (const ProgressReporter::NodeBytes& node : nodes) total += node.bytes;
    return total;
}

// The total must not be zero; both callers test for that first.
double Share(const ProgressReporter::NodeBytes& node, uint64_t total) {
    return static_cast<double>(node.bytes) / static_cast<double>(total);
}

// [{"node":"h:1","bytes":300,"share":0.75},...]: the share is 0 while no node sent a byte.
std::string NodesJson(const std::vector<ProgressReporter::NodeBytes>& nodes) {
    const uint64_t total = TotalBytes(nodes);
    std::string json = "[";
    for (const ProgressReporter::NodeBytes& node : nodes) {
        char share[32];
        std::snprintf(share, sizeof share, "%.4f", total == 0 ? 0.0 : Share(node, total));
        // The text starts as "[", so a length above 1 means an element is already there and a
        // comma is needed.
        json += (json.size() > 1 ? ",{\"node\":" : "{\"node\":") +
                ProgressReporter::JsonString(node.host) +
                ",\"bytes\":" + std::to_string(node.bytes) + ",\"share\":" + share + "}";
    }
    return json + "]";
}

}  // namespace

ProgressReporter::ProgressReporter(Style style, std::ostream& out, std::ostream& err)
    : style_(style), out_(out), err_(err) {}

// An empty function switches node figures off. A source is called during later updates, so
// whatever it refers to must live until it is replaced.
void ProgressReporter::SetNodeStatistics(std::function<std::string()> source) {
    nodeStatistics_ = std::move(source);
}

// The first call with a known total draws at once, because drawn_ is still false. After that the
// interval runs from the last drawing, not the last call: in the Lines style, calls every 20 ms
// still give one line per 5 s.
void ProgressReporter::Update(const TransferStatus& status, Clock::time_point now) {
    // Before the package is known there is nothing to measure against.
    if (style_ == Style::Quiet || status.totalBytes == 0 ||
        (drawn_ && now - lastDrawn_ < Interval(style_))) {
        return;
    }
    drawn_ = true;
    lastDrawn_ = now;
    switch (style_) {
        case Style::Terminal: {
            const std::string text = ProgressText(status);
            // A shorter text would leave the old one's tail on screen: after 40 characters, a text
            // of 36 is padded with 4 spaces.
            const std::size_t pad = lineWidth_ > text.size() ? lineWidth_ - text.size() : 0;
            err_ << '\r' << text << std::string(pad, ' ') << std::flush;
            // Stored without the padding, since those columns are blank already.
            lineWidth_ = text.size();
            break;
        }
        case Style::Lines:
            err_ << ProgressText(status) << '\n' << std::flush;
            break;
        case Style::Json:
            out_ << JsonObject("progress", status) << "}\n" << std::flush;
            break;
        case Style::Quiet:
            break;
    }
}

// JSON gets every event, while the text styles show only "completed" and "suspended". The names
// are compared as text, so renaming an event at the caller silences its line here.
void ProgressReporter::Event(const std::string& name, const TransferStatus& status) {
    if (style_ == Style::Json) {
        out_ << JsonObject(name, status) << "}\n" << std::flush;
    } else if (style_ != Style::Quiet && (name == "completed" || name == "suspended")) {
        EndTerminalLine();
        err_ << ProgressText(status) << '\n';
        if (name == "completed") err_ << "pmx-get: " << FiguresText(status) << '\n';
        if (name == "suspended") {
            err_ << "pmx-get: suspended; run the same command again to resume\n";
        }
        err_ << std::flush;
    }
}

void ProgressReporter::Failure(const std::string& message, const TransferStatus& status,
                               int exitCode) {
    // Does nothing unless a terminal line is on screen, so it can be called for any style.
    EndTerminalLine();
    // In this style the failure goes to both streams: the object for programs, the plain message
    // below for people.
    if (style_ == Style::Json) {
        out_ << JsonObject("error", status) << ",\"exitCode\":" << exitCode
             << ",\"message\":" << JsonString(message) << "}\n"
             << std::flush;
    }
    // Not subject to the style: Quiet prints errors too.
    err_ << "pmx-get: " << message << '\n' << std::flush;
}

std::string ProgressReporter::ProgressText(const TransferStatus& status) const {
    const uint64_t done = DoneBytes(status);
    std::string text = FormatBytes(done) + " / " + FormatBytes(status.totalBytes);
    // Avoids dividing by zero while the package's size is unknown. With 512 KiB done of 2 MiB the
    // text begins "512.0 KiB / 2.0 MiB (25.0%)".
    if (status.totalBytes != 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, " (%.1f%%)",
                      100.0 * static_cast<double>(done) / static_cast<double>(status.totalBytes));
        text += percent;
    }
    text += ", " + FormatBytes(status.bytesPerSecond) + "/s, " +
            FormatSeconds(status.secondsRemaining) + " left";
    const std::string shares = FormatShares(Nodes());
    // The separator is added only when there are shares to follow it.
    return shares.empty() ? text : text + "; " + shares;
}

std::string ProgressReporter::FiguresText(const TransferStatus& status) {
    return "fetched " + FormatBytes(status.transferredBytes) + " from the network, " +
           FormatBytes(status.inPlaceBytes) + " already in place";
}

// Returns the object without its closing brace, so that Failure can append its own fields; each
// caller must write the "}" itself. The state is given as its enum number, the error by name.
std::string ProgressReporter::JsonObject(const std::string& event,
                                         const TransferStatus& status) const {
    return "{\"event\":" + JsonString(event) + ",\"transferId\":" + JsonString(status.transferId) +
           ",\"state\":" + std::to_string(static_cast<int>(status.state)) +
           ",\"error\":" + JsonString(GetExitCode::ErrorName(status.error)) +
           ",\"retryable\":" + (status.retryable ? "true" : "false") +
           ",\"bytes\":" + std::to_string(DoneBytes(status)) +
           ",\"transferredBytes\":" + std::to_string(status.transferredBytes) +
           ",\"inPlaceBytes\":" + std::to_string(status.inPlaceBytes) +
           ",\"verifiedBytes\":" + std::to_string(status.verifiedBytes) +
           ",\"totalBytes\":" + std::to_string(status.totalBytes) +
           ",\"bytesPerSecond\":" + std::to_string(status.bytesPerSecond) +
           ",\"secondsRemaining\":" + std::to_string(status.secondsRemaining) +
           ",\"nodes\":" + NodesJson(Nodes());
}

std::vector<ProgressReporter::NodeBytes> ProgressReporter::Nodes() const {
    return nodeStatistics_ ? ParseNodeStatistics(nodeStatistics_()) : std::vector<NodeBytes>();
}

// All or nothing: an element without "Node", or a count that is not a number, throws and the whole
// list comes back empty. A missing "Bytes" counts as 0.
std::vector<ProgressReporter::NodeBytes> ProgressReporter::ParseNodeStatistics(
    const std::string& json) {
    std::vector<NodeBytes> nodes;
    try {
        std::istringstream in(json);
        boost::property_tree::ptree array;
        Json::ReadPtree(in, array);
        for (const auto& [key, node] : array) {
            nodes.push_back(
                {node.get<std::string>("Node"), std::stoull(node.get<std::string>("Bytes", "0"))});
        }
    } catch (const std::exception&) {
        // Statistics only decorate the progress: without them, no shares.
        return {};
    }
    return nodes;
}

std::string ProgressReporter::FormatShares(const std::vector<NodeBytes>& nodes) {
    const uint64_t total = TotalBytes(nodes);
    // While no node has sent a byte there are no shares to compute, and the empty text tells
    // ProgressText to leave the part out.
    if (total == 0) return "";
    std::string text;
    for (const NodeBytes& node : nodes) {
        char percent[16];
        // Nodes with 300 and 100 bytes give 75% and 25%. Each share is rounded by itself, so three
        // equal nodes show 33% each and add up to 99%.
        std::snprintf(percent, sizeof percent, " %.0f%%", 100.0 * Share(node, total));
        text += (text.empty() ? "" : ", ") + node.host + percent;
    }
    return text;
}

void ProgressReporter::EndTerminalLine() {
    if (style_ != Style::Terminal || lineWidth_ == 0) return;
    // Overwrites the line with spaces and returns to its start, so the next text begins in a clean
    // first column.
    err_ << '\r' << std::string(lineWidth_, ' ') << '\r';
    // Makes a second call do nothing and the next drawing start without padding.
    lineWidth_ = 0;
}

std::string ProgressReporter::FormatBytes(uint64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    // Below 1 KiB the count is exact, so it is shown without a decimal.
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // 1536 becomes "1.5 KiB" after one division and 1048576 "1.0 MiB" after two. The test on unit
    // stops at the last entry, so larger values stay in TiB, as in "2048.0 TiB".
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string ProgressReporter::FormatSeconds(int64_t seconds) {
    // A negative number means the time is not known.
    if (seconds < 0) return "--:--";
    char text[32];
    // 3725 seconds give "1:02:05" and 125 give "2:05"; the leading part is not padded.
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

std::string ProgressReporter::JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters in the test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

}  // namespace pmx::tools
