// The Meridot Update program: the toolkit runs the Arkwell edition's application object.
#include <wx/app.h>

#include "updater/ArkwellUpdaterApplication.h"

wxIMPLEMENT_APP_NO_MAIN(pmx::updater::arkwell::ArkwellUpdaterApplication);

int main(int argc, char** argv) { return wxEntry(argc, argv); }

#if defined(__SANITIZE_THREAD__)
// The toolkit's libraries lock and hand memory between their own threads in code the sanitizer
// cannot see (GDK's global lock is released by a library that never appeared to take it). This
// replaces the HTTP library's list, so it repeats it.
extern "C" const char* __tsan_default_suppressions() {
    return "mutex:libgdk-3.so\nrace:libgdk-3.so\nrace:libgtk-3.so\nrace:libfontconfig.so\n"
           "race:libpango\ncalled_from_lib:libglib-2.0.so.0\ncalled_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\ncalled_from_lib:libdconfsettings.so\n"
           "called_from_lib:libfontconfig.so\n";
}
#endif
