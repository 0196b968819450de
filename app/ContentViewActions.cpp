/*
 * Hands out the one process-wide ContentViewActions, built on first call with every service still
 * empty until installed.
 */
#include "app/ContentViewActions.h"

ContentViewActions& ContentViewActions::shared()
{
    static ContentViewActions actions;
    return actions;
}
