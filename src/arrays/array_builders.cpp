// Arrays built from Python data: array(values, shape) and concat(seq, axis),
// and the range constraints _array_between.
//
// array() is numeric (an _IntArr of nested integers) unless the data holds a
// variable, term, expression, integer variable, expression or variable array
// somewhere; symbolic data either stacks equal-shaped arrays along a new first
// axis or joins items end to end.  Both read every item first, then collect
// element pointers of every item (a user's plain ExprArr is read as copies
// and stays as it was; boxes are borrowed, or those of an array made for the
// call and released with it) and make the result in one core call.
//
// Reading an item can run its own code (__index__ of a number), which may
// change an earlier item in place (a member transform of an Expr, an
// element stored into an ExprArr).  So what a user's Expr or ExprArr holds
// is looked at only once every item has been read, with the item itself
// held by the call: no pointer into it is kept across user code.
#include "arrays/array_builders.hpp"

#include <deque>
#include <optional>
#include <tuple>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrays/expr_arr_parts.hpp"
#include "core_access/int_arr_core.hpp"
#include "core_access/array_core.hpp"
#include "core_access/handles.hpp"

namespace zolvo::reg {

namespace {

bool is_var_array(nb::handle obj) {
    return nb::isinstance<NbVarArr1D>(obj) || nb::isinstance<NbVarArr2D>(obj) ||
           nb::isinstance<NbVarArr3D>(obj) || nb::isinstance<NbVarArr4D>(obj) ||
           nb::isinstance<NbVarArrND>(obj);
}

// Element references count as symbolic too, though no form takes them as
// items: they end in "unsupported element type" rather than a failed integer.
bool is_symbolic_item(nb::handle obj) {
    return nb::isinstance<Var>(obj) || nb::isinstance<Term>(obj) || nb::isinstance<Expr>(obj) ||
           nb::isinstance<IntVar>(obj) || nb::isinstance<NbExprArr>(obj) ||
           nb::isinstance<NbExprRef>(obj) || is_var_array(obj);
}

// A 0-d array is one number, not a nesting level.
bool nests(nb::handle obj) {
    return PySequence_Check(obj.ptr()) && !PyUnicode_Check(obj.ptr()) && !is_unsized_array(obj.ptr());
}

// Whether an item may be an integer: text never is in nested data, nor is a
// nested sequence.
bool is_integer_item(nb::handle obj) { return !PyUnicode_Check(obj.ptr()) && !nests(obj); }

// Whether int() reads obj as a number rather than by parsing it: obj has
// __index__ (an int has), __int__ or __trunc__.
bool is_number(PyObject *obj) { return PyIndex_Check(obj) || int_may_truncate(obj); }

// Whether a symbolic item occurs anywhere in the data, nested sequences
// included (bounded like the numeric walk: a sequence may contain itself).
bool has_symbolic(nb::handle obj, unsigned depth) {
    if (is_symbolic_item(obj))
        return true;
    if (!nests(obj))
        return false;
    if (depth >= kMaxListDepth)
        throw std::invalid_argument("array(): nested deeper than " + std::to_string(kMaxListDepth) +
                                    " levels");
    for (nb::handle item : nb::iter(obj))
        if (has_symbolic(item, depth + 1))
            return true;
    return false;
}

std::vector<uint64_t> expr_shape(const void *h) {
    return nb_core_shape(h, zolvo_array_expr_ndim, zolvo_array_expr_shape_at);
}

std::vector<uint64_t> var_shape(const void *h) {
    return nb_core_shape(h, zolvo_array_var_ndim, zolvo_array_var_shape_at);
}

// A core expression array made for one item, released with the item.
struct ExprItem {
    ExprArrHandle made;

    void *get() const noexcept { return made.get(); }
};

// A variable array's literals as expressions, in its shape.
void of_var_array(ExprItem &item, nb::handle obj) {
    NbVarHold vars;
    std::tie(vars.var_handle, vars.owns_handle) = nb_vararr_to_handle(obj);
    const std::vector<uint64_t> shape = var_shape(vars.var_handle);
    item.made.reset(zolvo_array_expr_create_zero(shape.data(), shape.size()));
    zolvo_array_expr_add_eq_array_var(item.made.get(), vars.var_handle);
}

// The scalar expression of a scalar item; false (nothing made) when the item
// is of no scalar kind.
bool scalar_of(nb::handle obj, Expr &out) {
    if (nb::isinstance<Var>(obj)) {
        out = Expr(zolvo_expr_create_var(nb::cast<Var>(obj).index));
    } else if (nb::isinstance<Term>(obj)) {
        out = Expr(nb::cast<const Term &>(obj));
    } else if (nb::isinstance<Expr>(obj)) {
        out = nb::cast<const Expr &>(obj);
    } else if (nb::isinstance<IntVar>(obj)) {
        out = Expr(zolvo_expr_create_var(nb::cast<IntVar>(obj).id));
    } else if (PyBool_Check(obj.ptr())) {
        // A bool among symbolic items is the integer it stands for in every
        // build, also where integer data takes Python ints only.
        out = Expr(energy_t(obj.ptr() == Py_True ? 1 : 0));
    } else if (PyFloat_Check(obj.ptr())) {
        throw std::runtime_error("concat(): float scalar requires the double frontend");
    } else if (!is_integer_item(obj)) {
        return false;
    } else if (coeff_t k; nb_one_int(obj, k)) {
        const energy_t &constant = k; // no copy where the two types are one
        out = Expr(constant);
    } else if (is_number(obj.ptr())) {
        // A number the build does not take as an integer (a NumPy integer
        // where only Python ints are, Fraction(3, 2)) is refused as it is
        // among integer data.
        throw nb::cast_error();
    } else {
        return false;
    }
    return true;
}

// A scalar item repeated over the shape; false when the item is no scalar.
bool scalar_fill(ExprItem &item, nb::handle obj, const std::vector<uint64_t> &shape) {
    Expr scalar;
    if (!scalar_of(obj, scalar))
        return false;
    item.made.reset(zolvo_array_expr_create_zero(shape.data(), shape.size()));
    const uint64_t total = nb_shape_total(shape);
    for (uint64_t k = 0; k < total; ++k)
        zolvo_array_expr_set(item.made.get(), k, scalar.handle);
    return true;
}

// Item handle of array()'s stacking.
void item_to_exprs(ExprItem &item, nb::handle obj) {
    if (is_var_array(obj))
        of_var_array(item, obj);
    else if (!scalar_fill(item, obj, {1}))
        throw std::runtime_error("array(): unsupported element type");
}

std::string shape_text(const std::vector<uint64_t> &shape) {
    std::string s = "(";
    for (std::size_t d = 0; d < shape.size(); ++d)
        s += (d != 0 ? ", " : "") + std::to_string(shape[d]);
    return s + (shape.size() == 1 ? ",)" : ")");
}

// Items joined end to end along one axis, built in one pass: each item is
// checked against the items before it as a pairwise join would check it
// (same messages, same order), its elements are borrowed, and the result is
// made by one core call at the end.  Joining pairwise instead would copy the
// growing result once per item.
class Join {
public:
    explicit Join(int32_t axis) : axis_(axis) {}

    // false (nothing added) when obj is of no kind that joins.  A user's
    // Expr or ExprArr is held and looked into by build(), after every item
    // has been read; its shape (an array's never changes) is checked now.
    bool add(nb::handle obj, const std::vector<uint64_t> &fill) {
        Part part;
        if (nb::isinstance<NbExprArr>(obj)) {
            part.shape = nb::cast<const NbExprArr &>(obj).shape;
            part.user_item = nb::borrow(obj);
        } else if (is_var_array(obj)) {
            ExprItem &item = made_.emplace_back();
            of_var_array(item, obj);
            part.shape = expr_shape(item.get());
            part.array = item.get();
            part.boxes = true;
        } else if (nb::isinstance<Expr>(obj)) {
            part.shape = fill;
            part.user_item = nb::borrow(obj);
        } else {
            Expr scalar;
            if (!scalar_of(obj, scalar))
                return false;
            part.shape = fill;
            part.scalar = scalars_.emplace_back(std::move(scalar)).handle;
        }
        check(part.shape);
        parts_.push_back(std::move(part));
        return true;
    }

    // No Python code runs from here to the core call that copies the
    // elements.
    NbExprArr build() {
        for (Part &part : parts_)
            part.look_into_user_item();
        const uint64_t total = nb_shape_total(shape_);
        std::vector<const void *> elements;
        elements.reserve(total);
        if (parts_.size() == 1) {
            for (uint64_t k = 0; k < total; ++k)
                elements.push_back(parts_[0].element(k, later_, elements.size()));
        } else if (total != 0) {
            const auto axis = static_cast<std::size_t>(axis_);
            uint64_t outer = 1, inner = 1;
            for (std::size_t d = 0; d < shape_.size(); ++d)
                (d < axis ? outer : inner) *= d == axis ? 1 : shape_[d];
            for (uint64_t o = 0; o < outer; ++o)
                for (const Part &part : parts_) {
                    const uint64_t block = part.shape[axis] * inner;
                    for (uint64_t k = 0; k < block; ++k)
                        elements.push_back(part.element(o * block + k, later_, elements.size()));
                }
        }
        NbExprArr result = nb_wrap_owned_exprarr(zolvo_array_expr_create_data(
            elements.empty() ? nullptr : elements.data(), shape_.data(), shape_.size()));
        later_.store(result.owned);
        return result;
    }

private:
    // An item's shape and elements: read from a core array from `offset` on
    // (a user's plain array as copies, so that the join leaves it as it was),
    // or one scalar repeated.
    struct Part {
        std::vector<uint64_t> shape;
        nb::object user_item; // a user's Expr or ExprArr, looked into last
        void *array = nullptr;
        uint64_t offset = 0;
        const void *scalar = nullptr;
        bool boxes = false;

        void look_into_user_item() {
            if (!user_item.is_valid())
                return;
            if (nb::isinstance<Expr>(user_item)) {
                scalar = nb::cast<const Expr &>(user_item).handle;
                return;
            }
            const auto &a = nb::cast<const NbExprArr &>(user_item);
            array = a.effective();
            offset = a.offset;
            boxes = nb_exprarr_holds_boxes(a);
        }

        const void *element(uint64_t k, NbDeferredElements &later, uint64_t at) const {
            return scalar != nullptr ? scalar : later.read(array, offset + k, boxes, at);
        }
    };

    void check(const std::vector<uint64_t> &b) {
        if (parts_.empty()) {
            shape_ = b;
            return;
        }
        const std::size_t ndim = shape_.size();
        if (ndim != b.size())
            throw std::invalid_argument("zolvo: concat: arrays of " + std::to_string(ndim) + " and " +
                                        std::to_string(b.size()) + " axes cannot be joined");
        if (axis_ < 0 || static_cast<std::size_t>(axis_) >= ndim)
            throw std::out_of_range("zolvo: concat: axis " + std::to_string(axis_) +
                                    " is outside an array of " + std::to_string(ndim) + " axes");
        const auto axis = static_cast<std::size_t>(axis_);
        for (std::size_t d = 0; d < ndim; ++d)
            if (d != axis && shape_[d] != b[d])
                throw std::invalid_argument("zolvo: concat: shapes " + shape_text(shape_) + " and " +
                                            shape_text(b) + " differ off the joining axis");
        uint64_t extent = 0;
        if (__builtin_add_overflow(shape_[axis], b[axis], &extent))
            throw std::overflow_error("zolvo: array shape too large (the element count overflows)");
        shape_[axis] = extent;
    }

    int32_t axis_;
    std::vector<uint64_t> shape_;
    std::vector<Part> parts_;
    std::deque<Expr> scalars_;
    std::deque<ExprItem> made_;
    NbDeferredElements later_;
};

std::vector<nb::object> items_of(nb::handle seq) {
    std::vector<nb::object> items;
    for (nb::handle item : nb::iter(seq))
        items.push_back(nb::borrow(item));
    return items;
}

// Stacking: equal-shaped arrays (and scalars, as shape [1]) along a new
// axis.  Every item is read (and its shape checked) before the elements of
// any are collected.
NbExprArr stack(const std::vector<nb::object> &items) {
    // Where an item's elements come from: a user's ExprArr (looked into
    // last; `items` holds it), an array made for the call, or its run of
    // `constants`.
    struct Source {
        nb::handle exprs;
        const ExprItem *made = nullptr;
        std::size_t first_constant = 0;
        uint64_t total = 0;
    };
    std::vector<Source> sources;
    std::deque<Expr> constants;
    std::deque<ExprItem> made;
    std::vector<uint64_t> reference;
    for (std::size_t i = 0; i < items.size(); ++i) {
        nb::handle obj = items[i];
        Source &source = sources.emplace_back();
        std::vector<uint64_t> shape;
        if (nb::isinstance<NbIntArr>(obj)) {
            const auto &ints = nb::cast<const NbIntArr &>(obj);
            shape = ints.shape;
            source.first_constant = constants.size();
            const uint64_t total = nb_shape_total(shape);
            for (uint64_t k = 0; k < total; ++k)
                constants.emplace_back(nb_intarr_get(ints, k));
        } else if (nb::isinstance<NbExprArr>(obj)) {
            shape = nb::cast<const NbExprArr &>(obj).shape;
            source.exprs = obj;
        } else {
            ExprItem &item = made.emplace_back();
            item_to_exprs(item, obj);
            shape = expr_shape(item.get());
            source.made = &item;
        }
        source.total = nb_shape_total(shape);
        if (i == 0)
            reference = shape;
        else if (shape != reference)
            throw std::runtime_error("array(): nested items must all be arrays of the same shape");
    }
    // No Python code runs from here to the core call.
    std::vector<const void *> elements;
    NbDeferredElements later;
    for (const Source &source : sources) {
        if (source.exprs.is_valid()) {
            const auto &exprs = nb::cast<const NbExprArr &>(source.exprs);
            const bool boxes = nb_exprarr_holds_boxes(exprs);
            for (uint64_t k = 0; k < source.total; ++k)
                elements.push_back(later.read(exprs.effective(), exprs.offset + k, boxes, elements.size()));
        } else if (source.made != nullptr) {
            for (uint64_t k = 0; k < source.total; ++k)
                elements.push_back(zolvo_array_expr_ref(source.made->get(), k));
        } else {
            for (uint64_t k = 0; k < source.total; ++k)
                elements.push_back(constants[source.first_constant + k].handle);
        }
    }
    std::vector<uint64_t> shape{items.size()};
    shape.insert(shape.end(), reference.begin(), reference.end());
    NbExprArr result = nb_wrap_owned_exprarr(
        zolvo_array_expr_create_data(elements.data(), shape.data(), shape.size()));
    later.store(result.owned);
    return result;
}

NbExprArr symbolic_items(nb::handle values) {
    const std::vector<nb::object> items = items_of(values);
    if (items.empty())
        throw std::runtime_error("array(): empty symbolic sequence");
    nb::handle first = items[0];
    if (nb::isinstance<NbExprArr>(first) || nb::isinstance<NbIntArr>(first) || is_var_array(first))
        return stack(items);
    Join joined(0);
    for (nb::handle obj : items)
        if (!joined.add(obj, {1}))
            throw std::runtime_error("array(): unsupported element type");
    return joined.build();
}

// The extents a given shape names: a sequence names one extent an item, any
// other object (an int, a NumPy integer, a 0-d array) is one axis, read as
// every extent is.
std::vector<uint64_t> given_shape(nb::handle shape) {
    if (!PySequence_Check(shape.ptr()) || is_unsized_array(shape.ptr()))
        return {nb::cast<PyCount>(shape).value};
    std::vector<uint64_t> extents;
    for (nb::handle extent : nb::iter(shape))
        extents.push_back(nb::cast<PyCount>(extent).value);
    return extents;
}

// The items decide a symbolic array's shape; a given shape must be that
// shape (an empty one, as in the numeric form, stands for one axis of all
// the elements), else the call would hand back a shape the caller did not
// ask for.  It is read after the items, as in the numeric form.
NbExprArr symbolic_array(nb::handle values, nb::handle shape_arg) {
    NbExprArr result = symbolic_items(values);
    if (shape_arg.is_none())
        return result;
    const std::vector<uint64_t> given = given_shape(shape_arg);
    const bool flat = given.empty() && result.shape.size() == 1;
    if (given != result.shape && !flat)
        throw std::invalid_argument("array(): shape " + shape_text(given) +
                                    " given, but the items make shape " + shape_text(result.shape));
    return result;
}

NbIntArr numeric_array(nb::handle values, nb::handle shape_arg) {
    const NestedInts walked = nb_nested_ints(values, Nesting::Sequences);
    std::vector<uint64_t> shape = shape_arg.is_none() ? walked.shape : given_shape(shape_arg);
    const uint64_t count = walked.values.size();
    if (shape.empty())
        shape.push_back(count);
    if (nb_shape_total(shape) != count)
        throw std::invalid_argument("array(): " + std::to_string(count) +
                                    " values do not fill a shape of " +
                                    std::to_string(nb_shape_total(shape)) + " elements");
    NbIntArr result;
    result.handle = zolvo_array_int_create_data(walked.values.data(), shape.data(), shape.size());
    result.shape = std::move(shape);
    return result;
}

// concat's fill shape: the first array item's shape with the axis extent 1,
// when that item has two or more axes and the axis is one of them.
std::vector<uint64_t> fill_shape(const std::vector<nb::object> &items, int32_t axis) {
    for (nb::handle obj : items) {
        std::vector<uint64_t> shape;
        if (nb::isinstance<NbExprArr>(obj)) {
            shape = nb::cast<const NbExprArr &>(obj).shape;
        } else if (is_var_array(obj)) {
            NbVarHold vars;
            std::tie(vars.var_handle, vars.owns_handle) = nb_vararr_to_handle(obj);
            shape = var_shape(vars.var_handle);
        } else {
            continue;
        }
        if (shape.size() >= 2 && axis >= 0 && static_cast<std::size_t>(axis) < shape.size()) {
            shape[axis] = 1;
            return shape;
        }
        break;
    }
    return {1};
}

NbExprArr concat_var_arrays(const std::vector<nb::object> &items, int32_t axis) {
    NbVarHold acc;
    std::tie(acc.var_handle, acc.owns_handle) = nb_vararr_to_handle(items[0]);
    for (std::size_t i = 1; i < items.size(); ++i) {
        NbVarHold item;
        std::tie(item.var_handle, item.owns_handle) = nb_vararr_to_handle(items[i]);
        void *joined = zolvo_array_var_concat(acc.var_handle, item.var_handle, axis);
        NbVarHold next;
        next.var_handle = joined;
        next.owns_handle = true;
        std::swap(acc.var_handle, next.var_handle);
        std::swap(acc.owns_handle, next.owns_handle);
    }
    const std::vector<uint64_t> shape = var_shape(acc.var_handle);
    ExprArrHandle exprs(zolvo_array_expr_create_zero(shape.data(), shape.size()));
    zolvo_array_expr_add_eq_array_var(exprs.get(), acc.var_handle);
    return nb_wrap_owned_exprarr(exprs.release());
}

NbExprArr concat_sequence(const nb::sequence &seq, int32_t axis) {
    const std::vector<nb::object> items = items_of(seq);
    if (items.empty())
        throw std::runtime_error("concat(): empty sequence");
    bool all_var_arrays = true;
    for (nb::handle obj : items)
        all_var_arrays = all_var_arrays && is_var_array(obj);
    if (all_var_arrays)
        return concat_var_arrays(items, axis);
    const std::vector<uint64_t> fill = fill_shape(items, axis);
    Join joined(axis);
    for (nb::handle obj : items)
        if (!joined.add(obj, fill))
            throw std::runtime_error("concat(): unsupported element type");
    return joined.build();
}

// One bound of _array_between: none, a list's integer array made for the
// call, or an integer array (a view copied).
struct Bound {
    std::optional<IntArrHandle> list;
    std::optional<IntArrHold> ints;

    explicit Bound(nb::handle obj) {
        if (obj.is_none())
            return;
        if (PyList_Check(obj.ptr()))
            list.emplace(nb_list_to_coeff_impl(obj));
        else if (nb::isinstance<NbIntArr>(obj))
            ints.emplace(nb::cast<const NbIntArr &>(obj));
        else
            throw nb::type_error("_array_between: bound must be None, list, or integer array");
    }
    const void *get() const noexcept {
        return list ? list->get() : ints ? ints->get() : nullptr;
    }
};

} // namespace

void fn_array(nb::module_ &m) {
    m.def(
        "array",
        [](const nb::sequence &values, const nb::object &shape) -> nb::object {
            if (has_symbolic(values, 0))
                return nb::cast(symbolic_array(values, shape));
            return nb::cast(numeric_array(values, shape));
        },
        nb::arg("values"), nb::arg("shape") = nb::none());
}

void fn_concat_sequence(nb::module_ &m) {
    m.def("concat", &concat_sequence, nb::arg("seq"), nb::arg("axis") = 0);
}

void fn_array_between(nb::module_ &m) {
    m.def(
        "_array_between",
        [](const NbExprArr &arr, nb::handle lo, nb::handle hi) {
            if (arr.owned == nullptr)
                throw std::runtime_error("_array_between: sub-view not supported");
            // The bounds are read before the elements are checked: reading a
            // list can run its own code, which could change them.
            const Bound lower(lo);
            const Bound upper(hi);
            nb_exprarr_no_declared(
                arr, "a range constraint (a declared constraint cannot be a constraint body)");
            return nb_wrap_owned_exprarr(
                zolvo_array_expr_between_array_int(arr.owned, lower.get(), upper.get()));
        },
        nb::arg("arr"), nb::arg("lo").none(), nb::arg("hi").none());
}

} // namespace zolvo::reg
