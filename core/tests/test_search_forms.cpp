// The numeric form the QUBO searches run on: its adjacency, fields and
// energies against the model's own energy, at small coefficients and at
// coefficients near the largest the 64-bit form takes.
#include <gtest/gtest.h>

#include "search/generic_state.hpp"
#include "search/qubo_form.hpp"
#include "search/rng.hpp"
#include "support_model.hpp"

using namespace zm;
namespace core = zolvo::core;

namespace {

TEST(QuboFormTest, FieldsAndEnergiesMatchTheModel) {
    const int64_t live0 = live();
    std::mt19937 rng(41);
    struct Case {
        const char *tag;
        int bins, terms, cmax;
        int scale_log2; // coefficients times 2^scale_log2
    } cases[] = {
        {"qf_small", 8, 20, 9, 0},
        {"qf_dense", 30, 600, 50, 0}, // repeated pairs add up
        {"qf_wide", 12, 50, 1, 55},   // the energy bound near 2^61
    };
    const bool wide = !core::kFixedWidth || sizeof(energy_t) >= 8;
    int checked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        if (c.scale_log2 > 0 && !wide)
            continue;
        H e = random_expr(rng, vars(c.tag, c.bins), c.terms, 2, c.cmax);
        if (c.scale_log2 > 0)
            e = H(zolvo_expr_clone_mul_int(e, In(energy_t(int64_t(1) << c.scale_log2))));
        ModelH m(zolvo_model_create(e));
        const core::ModelPtr mi = core::model_ptr_of(m, "test");
        if (!mi->plain_qubo() || mi->kernel != core::Kernel::I64)
            continue;
        const core::QuboForm<int64_t> q(*mi, false);
        ++checked;
        ASSERT_EQ(q.var_count, mi->var_count());
        for (uint32_t i = 0; i < q.var_count; ++i) {
            // Rows are sorted, without repeats, and symmetric.
            for (uint32_t k = q.adj_off[i]; k < q.adj_off[i + 1]; ++k) {
                if (k > q.adj_off[i]) {
                    ASSERT_LT(q.adj_var[k - 1], q.adj_var[k]);
                }
                const uint32_t j = q.adj_var[k];
                const auto *b = q.adj_var.data() + q.adj_off[j], *en = q.adj_var.data() + q.adj_off[j + 1];
                const auto *at = std::lower_bound(b, en, i);
                ASSERT_TRUE(at != en && *at == i);
                EXPECT_EQ(q.adj_w[at - q.adj_var.data()], q.adj_w[k]);
            }
        }
        std::vector<int64_t> field(q.var_count);
        for (int rep = 0; rep < 30; ++rep) {
            std::vector<uint8_t> x(q.var_count);
            for (auto &b : x)
                b = static_cast<uint8_t>(rng() % 2);
            const energy_t here = mi->energy(x, {});
            EXPECT_EQ(energy_t(q.energy(x.data())), here);
            for (uint32_t i = 0; i < q.var_count; ++i) {
                field[i] = q.field(x.data(), i);
                std::vector<uint8_t> y = x;
                y[i] = 1;
                std::vector<uint8_t> z = x;
                z[i] = 0;
                ASSERT_EQ(energy_t(field[i]), mi->energy(y, {}) - mi->energy(z, {})) << "var " << i;
            }
            EXPECT_EQ(energy_t(core::energy_from_fields(q, x.data(), field.data())), here);
        }
    }
    EXPECT_GE(checked, 2); // the small cases take the 64-bit form in every build
    EXPECT_EQ(live(), live0);
}

} // namespace
