/*
 * Tells when a GTK window has been drawn and saves its pixels as a PNG. A caller waits until the
 * window is mapped and a DrawCounter has counted a draw, then saves, since earlier the window may
 * have no content to read.
 */
#include "tests/support/gui/Screenshot.h"

#include <boost/filesystem.hpp>
#include <gtk/gtk.h>

namespace pmx {
namespace test {

DrawCounter::DrawCounter(GtkWidget* widget) : widget_(widget) {
    // After the default handler: the children are drawn by then.
    handler_ = g_signal_connect_after(
        widget_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
            ++static_cast<DrawCounter*>(self)->count_;
            // FALSE lets the signal go on to other handlers.
            return FALSE;
        }),
        this);
}

// The handler holds a pointer to this object, so it must go before the object does.
DrawCounter::~DrawCounter() { g_signal_handler_disconnect(widget_, handler_); }

bool IsMapped(GtkWidget* widget) {
    return widget != nullptr && gtk_widget_get_mapped(gtk_widget_get_toplevel(widget));
}

bool SaveWindowPng(GtkWidget* widget, const std::string& path, std::string& error) {
    error.clear();
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    if (window == nullptr) {
        error = "the window is not realised";
        return false;
    }
    boost::system::error_code ignored;
    // An error here is not reported at once; if the folder is missing, saving the file fails and
    // gives the reason.
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ignored);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                   gdk_window_get_height(window));
    if (pixels == nullptr) {
        error = "the window's pixels cannot be read";
        return false;
    }
    GError* saveError = nullptr;
    const bool saved = gdk_pixbuf_save(pixels, path.c_str(), "png", &saveError, nullptr);
    // The pixels are released before the result is looked at, so both outcomes free them.
    g_object_unref(pixels);
    if (!saved) {
        error = saveError != nullptr ? saveError->message : "cannot save " + path;
        if (saveError != nullptr) g_error_free(saveError);
    }
    return saved;
}

}  // namespace test
}  // namespace pmx
