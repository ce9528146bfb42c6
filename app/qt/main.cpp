// brenvik-shorturl on Qt: the shared start-up sequence on a Qt toolkit.

#include <QApplication>
#include <cstdio>

#include "app/qt/display_check.h"
#include "app/qt/qt_toolkit.h"
#include "app/start_up.h"

int main(int /*argc*/, char* argv[]) {
    using namespace brenvik;
    if (!HasDisplay()) {
        std::fputs(kNoDisplayMessage, stderr);
        return 1;
    }
    // The program takes no command line: the toolkit sees the program name only.
    int toolkitArgc = 1;
    QApplication application(toolkitArgc, argv);
    QtToolkit toolkit;
    return RunStartUpSequence(toolkit);
}
