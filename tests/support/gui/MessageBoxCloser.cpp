#include "tests/support/gui/MessageBoxCloser.h"

#include <memory>
#include <utility>

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include "tests/support/gui/GtkPoll.h"
#include "tests/support/gui/Screenshot.h"

namespace pmx {
namespace test {

MessageBoxCloser::MessageBoxCloser(std::string screenshotPath)
    : screenshotPath_(std::move(screenshotPath)) {
    Register();
}

MessageBoxCloser::~MessageBoxCloser() { Unregister(); }

int MessageBoxCloser::Enter(wxDialog* dialog) {
    Box box;
    box.title = dialog->GetTitle().utf8_string();
    if (auto* messageBox = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        box.message = messageBox->GetMessage().utf8_string();
    }
    box.mainLoopRunning = wxTheApp != nullptr && wxTheApp->IsMainLoopRunning();
    const size_t index = boxes_.size();
    boxes_.push_back(box);
    const bool photograph = index == 0 && !screenshotPath_.empty();

    // The native box exists only once the dialog's own loop runs: wait for it there, for it to
    // be drawn, then answer it as a click on OK would.
    auto draws = std::make_shared<std::unique_ptr<DrawCounter>>();
    PollOnGuiThread([this, dialog, index, photograph, draws] {
        auto* widget = static_cast<GtkWidget*>(dialog->GetHandle());
        if (widget == nullptr || !GTK_IS_MESSAGE_DIALOG(widget)) return false;
        if (!*draws) {
            // It may have been drawn before the counter existed: have it drawn again.
            *draws = std::make_unique<DrawCounter>(widget);
            gtk_widget_queue_draw(widget);
        }
        if (!IsMapped(widget) || (*draws)->Count() == 0) return false;
        draws->reset();

        gchar* text = nullptr;
        g_object_get(widget, "text", &text, nullptr);
        boxes_[index].shownText = text != nullptr ? text : "";
        g_free(text);
        if (photograph) SaveWindowPng(widget, screenshotPath_, boxes_[index].screenshotError);
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
        return true;
    });
    return wxID_NONE;
}

}  // namespace test
}  // namespace pmx
