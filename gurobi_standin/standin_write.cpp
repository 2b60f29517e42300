// Model files: LP format (as Gurobi's reader takes it) and parameter files.
#include "standin.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

std::string num(double v) {
    if (v >= GRB_INFINITY)
        return "+infinity";
    if (v <= -GRB_INFINITY)
        return "-infinity";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// " + 2 x" / " - 2 x" / " + x"; the first term of an expression without
// its leading " + ".
void term(std::ostream &out, double coef, const std::string &what, bool &first) {
    if (coef < 0)
        out << (first ? "- " : " - ");
    else if (!first)
        out << " + ";
    const double mag = std::fabs(coef);
    if (mag != 1.0)
        out << num(mag) << ' ';
    out << what;
    first = false;
}

int write_text(GRBmodel *model, const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return fail(model, kFileWrite, "Unable to open file '" + path + "' for output");
    file << text;
    file.close();
    if (!file)
        return fail(model, kFileWrite, "Unable to write file '" + path + "'");
    return kOk;
}

void write_objective(const GRBmodel *model, std::ostream &out) {
    out << (model->sense == 1 ? "Minimize\n" : "Maximize\n") << "  ";
    bool first = true;
    for (size_t j = 0; j < model->cols.size(); ++j)
        if (model->cols[j].obj != 0.0)
            term(out, model->cols[j].obj, column_name(model, j), first);
    bool any_q = false;
    for (const auto &[key, v] : model->q)
        any_q = any_q || v != 0.0;
    if (any_q) {
        out << (first ? "[ " : " + [ ");
        bool qfirst = true;
        for (const auto &[key, v] : model->q) {
            if (v == 0.0)
                continue;
            // The bracket is halved: "/ 2" follows it.
            const std::string a = column_name(model, static_cast<size_t>(key.first));
            const std::string b = column_name(model, static_cast<size_t>(key.second));
            term(out, 2.0 * v, key.first == key.second ? a + " ^ 2" : a + " * " + b, qfirst);
        }
        out << " ] / 2";
        first = false;
    }
    // The reader takes an objective constant as the coefficient of a column
    // named Constant that the Bounds section fixes at 1.
    if (model->objcon != 0.0)
        term(out, model->objcon, "Constant", first);
    if (first)
        out << "0 " << column_name(model, 0);
    out << '\n';
}

void write_rows(const GRBmodel *model, std::ostream &out) {
    out << "Subject To\n";
    for (size_t i = 0; i < model->rows.size(); ++i) {
        const Row &r = model->rows[i];
        out << ' ' << row_name(model, i) << ": ";
        bool first = true;
        for (size_t k = 0; k < r.ind.size(); ++k)
            term(out, r.val[k], column_name(model, static_cast<size_t>(r.ind[k])), first);
        if (first) // a row without nonzeros still needs a column to read
            out << "0 " << column_name(model, 0);
        out << (r.sense == '<' ? " <= " : r.sense == '>' ? " >= " : " = ") << num(r.rhs) << '\n';
    }
}

void write_bounds(const GRBmodel *model, std::ostream &out) {
    out << "Bounds\n";
    for (size_t j = 0; j < model->cols.size(); ++j) {
        const Column &c = model->cols[j];
        const std::string name = column_name(model, j);
        if (c.lo <= -GRB_INFINITY && c.hi >= GRB_INFINITY)
            out << ' ' << name << " free\n";
        else if (c.lo == c.hi)
            out << ' ' << name << " = " << num(c.lo) << '\n';
        else
            out << ' ' << num(c.lo) << " <= " << name << " <= " << num(c.hi) << '\n';
    }
    if (model->objcon != 0.0)
        out << " Constant = 1\n";
}

void write_section(const GRBmodel *model, std::ostream &out, char type, const char *title) {
    bool any = false;
    for (size_t j = 0; j < model->cols.size(); ++j) {
        if (model->cols[j].type != type)
            continue;
        if (!any)
            out << title << '\n';
        any = true;
        out << ' ' << column_name(model, j) << '\n';
    }
}

} // namespace

int write_lp(GRBmodel *model, const std::string &path) {
    if (model->cols.empty())
        return fail(model, kFileWrite, "Unable to write an LP file of a model without columns");
    std::ostringstream out;
    out << "\\ Model " << model->name << "\n";
    write_objective(model, out);
    write_rows(model, out);
    write_bounds(model, out);
    write_section(model, out, 'B', "Binaries");
    write_section(model, out, 'I', "Generals");
    out << "End\n";
    return write_text(model, path, out.str());
}

int write_prm(GRBmodel *model, const std::string &path) {
    std::ostringstream out;
    out << "# Parameter settings\n";
    const auto &table = param_table();
    for (size_t i = 0; i < table.size(); ++i) {
        const double v = model->env.values[i];
        if (v == table[i].def)
            continue;
        out << table[i].name << "  " << (table[i].is_int ? std::to_string(static_cast<long long>(v)) : num(v))
            << '\n';
    }
    return write_text(model, path, out.str());
}

} // namespace standin
