// The nested-row text of an array of one or more axes, shared by the module
// (expression and variable arrays, "[a, b]") and the core (integer arrays,
// "{a,b}"), which differ only in their brackets and separator.
//
// Element (i0, i1, ...) stands at position offset + sum i_d * strides[d];
// element_text(position) gives its text.  One counter per axis instead of a
// call per axis, so any rank is safe; O(rank) room besides the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolvo {

template <class ElementText>
std::string nested_text(const std::vector<uint64_t> &shape, const std::vector<uint64_t> &strides, uint64_t offset,
                        char open, char close, const char *separator, ElementText &&element_text) {
    const std::size_t rank = shape.size();
    std::vector<uint64_t> next(rank, 0); // the next item of each open row
    std::vector<uint64_t> start(rank, offset);
    std::string out(1, open);
    std::size_t d = 0;
    for (;;) {
        if (next[d] == shape[d]) {
            out += close;
            if (d == 0)
                return out;
            ++next[--d];
            continue;
        }
        if (next[d] != 0)
            out += separator;
        const uint64_t p = start[d] + next[d] * strides[d];
        if (d + 1 == rank) {
            out += element_text(p);
            ++next[d];
        } else {
            ++d;
            start[d] = p;
            next[d] = 0;
            out += open;
        }
    }
}

} // namespace zolvo
