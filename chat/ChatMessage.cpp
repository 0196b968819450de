/*
 * Converts chat roles to and from their transcript names; assistant is the fallback both ways, so
 * any unknown name reads back as assistant.
 */
#include "chat/ChatMessage.h"

QString chatRoleName(ChatRole role)
{
    switch (role) {
    case ChatRole::user:
        return QStringLiteral("user");
    case ChatRole::error:
        return QStringLiteral("error");
    case ChatRole::assistant:
        break;
    }
    return QStringLiteral("assistant");
}

ChatRole chatRoleFromName(const QString& name)
{
    if (name == QLatin1String("user"))
        return ChatRole::user;
    if (name == QLatin1String("error"))
        return ChatRole::error;
    return ChatRole::assistant;
}
