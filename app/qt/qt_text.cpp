/*
 * Converts between QString and Text through UTF-16; each direction hands the work to the common
 * code-page routines.
 */
#include "app/qt/qt_text.h"

#include "common/code_page.h"

namespace brenvik {

QString ToQString(const Text& text) { return QString::fromStdU16String(TextToUnicode(text)); }

Text ToText(const QString& text) { return UnicodeToText(text.toStdU16String()); }

Text ToAddressText(const QString& text) { return AddressToText(text.toStdU16String()); }

}  // namespace brenvik
