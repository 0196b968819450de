/*
 * Defines the declared logging categories; lcApp alone starts with only warnings and above
 * enabled.
 */
#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcGeometry, "com.tavelquill.Tavelquill.geometry")
Q_LOGGING_CATEGORY(lcChat, "com.tavelquill.Tavelquill.chat")
Q_LOGGING_CATEGORY(lcCredentials, "com.tavelquill.Tavelquill.credentials")
Q_LOGGING_CATEGORY(lcApp, "com.tavelquill.Tavelquill.app", QtWarningMsg)
