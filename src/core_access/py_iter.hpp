// Iteration over Python containers whose items the caller converts: each
// item is held by a strong reference while the visitor runs, since the
// visitor may run Python code (str(), __index__) that changes the container.
#pragma once

#include <stdexcept>
#include <string>

#include <nanobind/nanobind.h>

namespace zolvo {

namespace nb = nanobind;

// Calls visit(key, value) for every pair of the dictionary in its iteration
// order, holding a reference to both while visit runs (visit may run Python
// code through str()).
template <class Visit> void nb_for_each_pair(nb::dict params, Visit &&visit) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr;
    PyObject *value = nullptr;
    while (PyDict_Next(params.ptr(), &pos, &key, &value)) {
        nb::object k = nb::borrow(key);
        nb::object v = nb::borrow(value);
        visit(nb::handle(k), nb::handle(v));
    }
}

// Calls visit(key, value) for elements 0 and 1 of every item of a sequence
// of (key, value) tuples; further elements are ignored.  An item that is no
// tuple fails with the binding library's cast error, a shorter tuple with
// ValueError "<who>: each item must be a (key, value) tuple".
template <class Visit> void nb_for_each_tuple_pair(nb::sequence items, const char *who, Visit &&visit) {
    for (nb::handle item : items) {
        nb::object pair = nb::borrow(item);
        if (!PyTuple_Check(pair.ptr()))
            throw nb::cast_error();
        if (PyTuple_Size(pair.ptr()) < 2)
            throw std::invalid_argument(std::string(who) + ": each item must be a (key, value) tuple");
        nb::object key = nb::borrow(PyTuple_GetItem(pair.ptr(), 0));
        nb::object value = nb::borrow(PyTuple_GetItem(pair.ptr(), 1));
        visit(nb::handle(key), nb::handle(value));
    }
}

} // namespace zolvo
