// The text of a Python int, which is how integers of every build cross the
// Python boundary.
#pragma once

#include <string>

#include <nanobind/nanobind.h>

namespace zolvo {

// str() of an int (or an int subclass) as UTF-8 bytes.  Anything else, or a
// failure on the way, gives false with the Python error cleared, so that the
// caller can decline the argument.
inline bool python_int_text(PyObject *obj, std::string &out) noexcept {
    if (!PyLong_Check(obj))
        return false;
    PyObject *text = PyObject_Str(obj);
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    PyObject *bytes = PyUnicode_AsEncodedString(text, "utf-8", "strict");
    Py_DECREF(text);
    if (bytes == nullptr) {
        PyErr_Clear();
        return false;
    }
    char *data = nullptr;
    Py_ssize_t size = 0;
    bool ok = PyBytes_AsStringAndSize(bytes, &data, &size) == 0;
    if (ok) {
        try {
            out.assign(data, static_cast<std::size_t>(size));
        } catch (...) {
            ok = false;
        }
    }
    Py_DECREF(bytes);
    if (!ok)
        PyErr_Clear();
    return ok;
}

} // namespace zolvo
