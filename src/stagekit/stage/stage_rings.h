#pragma once
// How densely the distance rings around the seat are drawn for a scale: the ring step and the
// label interval in whole metres, and whether half-metre rings show. Pure; any thread.

namespace ondrel {

struct StageRingTable {
    int step = 1;        // metres between whole rings
    int labelEvery = 1;  // metres between labelled rings
    bool halves = false;

    bool operator==(const StageRingTable&) const = default;

    // `ppm` is points per metre in stage units; each boundary belongs to the denser row.
    static StageRingTable forScale(double ppm);
};

inline StageRingTable StageRingTable::forScale(double ppm) {
    if (ppm < 9) return {5, 5, false};
    if (ppm < 15) return {2, 5, false};
    if (ppm < 22) return {2, 2, false};
    if (ppm < 30) return {1, 2, false};
    if (ppm < 70) return {1, 1, false};
    return {1, 1, true};
}

}  // namespace ondrel
