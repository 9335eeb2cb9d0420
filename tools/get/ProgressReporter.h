#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/model/TransferStatus.h"

namespace pmx::tools {

// What pmx-get tells its user about one transfer: a progress line redrawn on a terminal, a plain
// line every few seconds otherwise, one JSON object per line for scripts, or nothing but errors.
// Progress and the final line show each download node's share of the bytes received, from the
// engine's node statistics.
//
// Not thread-safe: one thread reports.
class ProgressReporter {
public:
    enum class Style { Quiet, Terminal, Lines, Json };
    using Clock = std::chrono::steady_clock;

    // The bytes one download node sent.
    struct NodeBytes {
        std::string host;
        uint64_t bytes = 0;
    };

    // JSON events go to `out`; everything else to `err`.
    ProgressReporter(Style style, std::ostream& out, std::ostream& err);

    // Where the node statistics come from (the engine's JSON array); asked only when a line or
    // event is written. Without it no shares are shown.
    void SetNodeStatistics(std::function<std::string()> source);

    // Progress, drawn only as often as the style wants (`now` decides).
    void Update(const TransferStatus& status, Clock::time_point now);
    // A step of the transfer ("initialized", "started", "resumed", "completed", "suspended").
    // In JSON every event carries the counters; otherwise a completion adds where the bytes
    // came from (FiguresText).
    void Event(const std::string& name, const TransferStatus& status);
    // A failure: one line "pmx-get: MESSAGE" on standard error in every style, and the "error"
    // event with the exit code in JSON.
    void Failure(const std::string& message, const TransferStatus& status, int exitCode);

    // "1.5 MiB", "12 B".
    static std::string FormatBytes(uint64_t bytes);
    // "1:02:03", "4:05", "--:--" for an unknown (negative) time.
    static std::string FormatSeconds(int64_t seconds);
    // JSON string literal of UTF-8 `text`, quotes included.
    static std::string JsonString(const std::string& text);
    // The "Node" and "Bytes" of each element of the engine's node statistics, in order; empty
    // when the text is no such array.
    static std::vector<NodeBytes> ParseNodeStatistics(const std::string& json);
    // Where this run's bytes came from, for the end of a download: "fetched 1.5 MiB from the
    // network, 12 B already in place".
    static std::string FiguresText(const TransferStatus& status);
    // "127.0.0.1:8001 75%, 127.0.0.1:8002 25%"; empty when no node sent a byte.
    static std::string FormatShares(const std::vector<NodeBytes>& nodes);

private:
    std::string ProgressText(const TransferStatus& status) const;
    std::string JsonObject(const std::string& event, const TransferStatus& status) const;
    std::vector<NodeBytes> Nodes() const;
    void EndTerminalLine();

    const Style style_;
    std::function<std::string()> nodeStatistics_;
    std::ostream& out_;
    std::ostream& err_;
    Clock::time_point lastDrawn_{};
    bool drawn_ = false;
    // Width of the last terminal line, so a shorter one erases it.
    std::size_t lineWidth_ = 0;
};

}  // namespace pmx::tools
