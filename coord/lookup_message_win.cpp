/*
 * Holds the one definition of the message number, 0 until set.
 */
#include "coord/lookup_message_win.h"

UINT DupeLookupMsg = 0;
