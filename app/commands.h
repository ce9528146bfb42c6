#pragma once

#include "automation/class_registry.h"

namespace brenvik {

class MainWindowView;

// 按钮2 (生成): posts 编辑框1 and 编辑框2 to the service, writes the reply's
// "tinyurl" into 编辑框3 and then shows its "message". The window says nothing
// of a failure: it ends as an emptied 编辑框3 and an empty message box.
// Everything it makes, its JsonObject included, is released before it returns;
// its objects are created from `classes`.
void OnGenerateClicked(MainWindowView& window, const ClassRegistry& classes = SystemClasses());

// 按钮1 (打开): hands the text of 编辑框3 to the shell's open operation when it
// is an http or https address (WebAddressToOpen: trimmed, nothing else
// changed); any other text, the empty one included, opens nothing. Shows
// nothing, whatever the shell does.
void OnOpenClicked(MainWindowView& window);

}  // namespace brenvik
