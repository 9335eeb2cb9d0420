// The Meridot Update program: the toolkit runs the Arkwell edition's application object.
#include <wx/app.h>

#include "updater/ArkwellUpdaterApplication.h"

wxIMPLEMENT_APP_NO_MAIN(pmx::updater::arkwell::ArkwellUpdaterApplication);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
