#pragma once
// TVRDScopeExit moved to the engine's base folder, where every layer can
// reach it; this name stays for code written against the old place.
#include "engine/core/base/scope_guard.h"
