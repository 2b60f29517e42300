#include "search/qubo_anneal.hpp"
#include "search/search_tuning.hpp"

#include <algorithm>
#include <cmath>

namespace zolvo::core::easy {

const ExpQuantiles &exp_quantiles() {
    static const ExpQuantiles table;
    return table;
}

AnnealShape::AnnealShape(const QuboForm<int64_t> &q) {
    // The deltas of all single flips at a random point give the
    // temperatures (search_tuning.hpp).
    Rng rng(0xA11EA1ull);
    std::vector<uint8_t> x(q.var_count);
    random_bits(x, rng);
    tuning::DeltaSizes sizes;
    auto count = [&](int64_t v) { sizes.add(std::fabs(static_cast<double>(v))); };
    for (uint32_t i = 0; i < q.var_count; ++i)
        count(q.field(x.data(), i));
    // A small model can have no non-zero delta at that point (x0 x1 at
    // 00); then its coefficients give the sizes.
    if (sizes.count == 0) {
        for (uint32_t i = 0; i < q.var_count; ++i) {
            count(q.linear[i]);
            for (uint32_t k = q.adj_off[i]; k < q.adj_off[i + 1]; ++k)
                count(q.adj_w[k]);
        }
    }
    flat = sizes.count == 0;
    if (flat)
        return;
    t_cold = sizes.smallest / tuning::kQuboColdDivisor;
    t_hot = std::max(sizes.mean() / tuning::kQuboHotDivisor, tuning::kQuboHotOverCold * t_cold);
    // One sweep costs about n + (adjacency entries); an anneal stays
    // below about 4e8 of those, so a round of a large model still ends
    // within a fraction of a second.
    const double sweep_cost = double(q.var_count) + double(q.adj_var.size());
    trial_cost = sweep_cost / double(q.var_count);
    longest = static_cast<uint64_t>(
        std::clamp(tuning::kAnnealLongestWork / sweep_cost, tuning::kAnnealLongestMin, tuning::kAnnealLongestMax));
    // The first round stays short (about 5e7), so that a small time
    // limit is kept on a large model too.
    first = std::min<uint64_t>(longest, std::clamp<uint64_t>(static_cast<uint64_t>(tuning::kAnnealFirstWork / sweep_cost),
                                                             tuning::kAnnealFirstMin, tuning::kAnnealFirstMax));
}

} // namespace zolvo::core::easy
