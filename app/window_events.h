#pragma once

#include "automation/class_registry.h"

namespace brenvik {

class AutomationObject;
class MainWindowView;

// Creates an HTTP request object from `classes` into `holder`: "MSXML2.XMLHTTP",
// or else "Microsoft.XMLHTTP". False, with the holder as it was, when neither exists.
bool CreateHttpRequestObject(AutomationObject& holder,
                             const ClassRegistry& classes = SystemClasses());

// Runs once, after the main window and its controls exist and before it is
// first shown: creates the HTTP request object from `classes` into
// httpRequest. When neither class can be created it shows "系统不支持操作" and
// leaves httpRequest empty; the program goes on.
void OnWindowCreated(MainWindowView& window, const ClassRegistry& classes = SystemClasses());

// The program's exit routine: releases the HTTP request object, if any, and
// frees its holder. Running it again does nothing.
void ReleaseGlobals();

}  // namespace brenvik
