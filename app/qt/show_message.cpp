#include "app/qt/show_message.h"

#include <QMessageBox>

#include "app/qt/qt_text.h"
#include "app/qt/window_manager_x11.h"

namespace brenvik {

void ShowMessage(const Text& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("信息："), ToQString(text),
                    QMessageBox::Ok, nullptr);
    // Service messages are shown as they came, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Close alone, as on Windows: the title bar then has room for "信息：".
    WithdrawMinimizeAndMaximize(box);
    box.exec();
}

}  // namespace brenvik
