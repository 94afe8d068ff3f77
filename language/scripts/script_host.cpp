/*
 * Keeps one process-wide table of host callbacks, replaced whole at each install.
 */
#include "language/scripts/script_host.h"

namespace {
ScriptHost g_host;
}

void language_set_script_host(const ScriptHost& host) { g_host = host; }
const ScriptHost& script_host() { return g_host; }
