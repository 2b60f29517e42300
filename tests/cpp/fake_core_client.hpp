// Access from the tests to the recording stand-in core (tests/fixtures/
// fake_core.cpp), opened through the module's own loader.
#pragma once

#include <cstdint>
#include <string>

namespace fake {

// The calls logged since the last take_log(), space separated; clears it.
std::string take_log();
// Number of handles the stand-in has created and not yet seen released.
int64_t live();
// Makes the interface function `name` throw std::runtime_error on its next call.
void fail_next(const char *name);
// A new handle of kind 'e' (expression), 'm' (model) or 's' (solution).
void *make(char kind);
// The stand-in's name of a handle ("e1", ...), "dead" when not alive.
std::string name(const void *handle);

} // namespace fake
