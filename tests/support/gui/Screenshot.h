#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace pmx {
namespace test {

// Counts how often a window has been drawn, so a test takes its picture only once the window
// shows what it was told to. GUI thread only; the widget must outlive the counter.
class DrawCounter {
public:
    explicit DrawCounter(GtkWidget* widget);
    ~DrawCounter();
    DrawCounter(const DrawCounter&) = delete;
    DrawCounter& operator=(const DrawCounter&) = delete;

    int Count() const { return count_; }

private:
    GtkWidget* widget_;
    unsigned long handler_;
    int count_ = 0;
};

// True when the top-level window of `widget` is on screen.
bool IsMapped(GtkWidget* widget);

// Saves what the top-level window of `widget` shows on the X screen as a PNG file at `path`
// (its folder is created). On failure returns false and says why in `error`. GUI thread only.
bool SaveWindowPng(GtkWidget* widget, const std::string& path, std::string& error);

}  // namespace test
}  // namespace pmx
