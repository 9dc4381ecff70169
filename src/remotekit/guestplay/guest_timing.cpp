#include "remotekit/guestplay/guest_timing.h"

#include <algorithm>

#include "remotekit/guestplay/guest_words.h"

namespace ondrel {
namespace {

std::unordered_map<GuestTiming::Key, int, GuestTiming::Key::Hash> countByKey(
    const std::vector<RowInfo>& rows) {
    GuestTiming::Dismissed counts;
    for (const RowInfo& row : rows) ++counts[GuestTiming::Key(row)];
    return counts;
}

}  // namespace

std::size_t GuestTiming::Key::Hash::operator()(const Key& key) const noexcept {
    return std::hash<std::string>{}(key.name) * 31 + static_cast<std::size_t>(key.kind);
}

std::vector<RowInfo> GuestTiming::untimed(const std::vector<RowInfo>& rows) {
    std::vector<RowInfo> out;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(out), [](const RowInfo& row) {
        return row.kind == RowInfo::Kind::guest && row.notTimed && row.audible && !row.disabled;
    });
    return out;
}

std::vector<RowInfo> GuestTiming::offered(const std::vector<RowInfo>& rows,
                                          const Dismissed& dismissed) {
    Dismissed left = dismissed;
    std::vector<RowInfo> out;
    for (RowInfo& row : untimed(rows)) {
        auto it = left.find(Key(row));
        if (it != left.end() && it->second > 0) {
            --it->second;
        } else {
            out.push_back(std::move(row));
        }
    }
    return out;
}

GuestTiming::Dismissed GuestTiming::dismissing(const std::vector<RowInfo>& rows,
                                               Dismissed dismissed) {
    for (const auto& [key, count] : countByKey(untimed(rows))) dismissed[key] = count;
    return dismissed;
}

GuestTiming::Dismissed GuestTiming::pruned(const Dismissed& dismissed,
                                           const std::vector<RowInfo>& rows) {
    Dismissed out;
    for (const auto& [key, present] : countByKey(untimed(rows))) {
        if (auto it = dismissed.find(key); it != dismissed.end()) {
            out.emplace(key, std::min(it->second, present));
        }
    }
    return out;
}

std::string GuestTiming::banner(long long count, bool thisPhone) {
    if (thisPhone) {
        const long long others = count - 1;
        if (others < 1) return GuestWords::text("Time this iPhone?");
        if (others == 1) return GuestWords::text("This iPhone and 1 new guest. Time them?");
        return GuestWords::counted("This iPhone and %lld new guests. Time them?", others);
    }
    if (count == 1) return GuestWords::text("1 new guest. Time it?");
    return GuestWords::counted("%lld new guests. Time them?", count);
}

std::vector<SyncPass> GuestTiming::passes(const std::vector<int64_t>& slots,
                                          std::optional<int64_t> reference, bool phoneKnown) {
    std::vector<SyncPass> out;
    if (!phoneKnown && reference) out.push_back({*reference, MeasureRole::reference});
    for (int64_t slot : slots) {
        if (reference && slot == *reference) continue;
        out.push_back({slot, MeasureRole::target});
    }
    return out;
}

bool GuestTiming::movesOn(MeasureRole role, bool hasNextPass) {
    return role == MeasureRole::target && hasNextPass;
}

}  // namespace ondrel
