#pragma once

#include <string>
#include <vector>

#include <wx/modalhook.h>

namespace pmx {
namespace test {

// Stands in for the person in front of the screen: every modal message box the program shows
// while this object exists is recorded, optionally photographed, and closed with OK once it is
// on screen. Build, read and destroy it on the GUI thread.
class MessageBoxCloser : public wxModalDialogHook {
public:
    struct Box {
        std::string title;
        // The text the program asked for, and the text the native box shows.
        std::string message;
        std::string shownText;
        // Whether the program's main event loop was running when the box opened (false while
        // it is still starting up).
        bool mainLoopRunning = false;
        // Empty when the screenshot was taken, else why it was not.
        std::string screenshotError;
    };

    // The first box is saved as a PNG at `screenshotPath`, unless it is empty.
    explicit MessageBoxCloser(std::string screenshotPath = {});
    ~MessageBoxCloser() override;

    const std::vector<Box>& Boxes() const { return boxes_; }

protected:
    int Enter(wxDialog* dialog) override;

private:
    const std::string screenshotPath_;
    std::vector<Box> boxes_;
};

}  // namespace test
}  // namespace pmx
