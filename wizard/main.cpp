// Entry point of the wizard program: start-up runs the whole program and the process then ends.
#include <windows.h>

#include "wizard/mirelo_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    App().InitInstance();
    return App().StartupFailed() ? 1 : 0;
}
