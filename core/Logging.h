#pragma once

#include <QLoggingCategory>

// Diagnostics go to these categories ("com.tavelquill.Tavelquill.<area>").
Q_DECLARE_LOGGING_CATEGORY(lcGeometry)
Q_DECLARE_LOGGING_CATEGORY(lcChat)
Q_DECLARE_LOGGING_CATEGORY(lcCredentials)
// Application life cycle (launch, windows, quitting); tests enable it to watch the shell.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
