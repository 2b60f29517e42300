// Precompiled header of the module: the binding library and the standard
// headers that nearly every binding file needs, and two of our own on
// purpose: the build's integer types and their Python casters.  A binding
// file that missed the casters would still compile, converting the build's
// integers as unbound classes and failing only when called, so every file
// gets them here (an edit to either rebuilds the whole module).
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/trampoline.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "builds/settings.hpp"
#include "core_access/py_ints.hpp"
