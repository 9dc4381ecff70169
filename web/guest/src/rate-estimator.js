// How fast the output's clock runs against the page's: the slope of the output's offset
// (performance time less context time, ms, as the output clock reads it from the timestamps) over
// the last minute.
//
// A phone's sound card differs from the computer's by tens to hundreds of ppm (a Bluetooth or
// USB output by more), so the offset moves by as much as a ms a second, for hours. The
// timestamps are too rough to read that from a few seconds of them: the output clock takes the
// top of their sawtooth, but on PulseAudio they ramp by several ms a second for seconds after the
// output starts or stalls and snap back, and on a busy machine they slide by a ms a second for
// the first half minute after a start and snap by 15 ms or more later on. So every second gives
// one point, the mean of the output clock's reports in it, and the slope is the median of the
// slopes between points 15 s apart over the last minute: a ramp or a snap moves the pairs across
// it, a minority, and the median hardly at all (pairs at every distance would put most of them
// across a snap in the middle). A stall puts the output's timeline elsewhere: the points before
// it and after it are never paired. The first 30 s after the start and 10 s after a stall give
// no points, so the first estimate comes some 50 s after the start. (Between stalls that come
// every few seconds the rate is not known, nor needed: every stall puts the offset back onto
// the timestamps.)
//
// Main thread only.

export class RateEstimator {
  constructor({
    pointMs = 1000,
    windowMs = 60_000,
    pairMs = 15_000,
    startSettleMs = 30_000,
    settleMs = 10_000,
    leastPairs = 10,
    mostPpm = 2000,
  } = {}) {
    this.pointMs = pointMs;
    this.windowMs = windowMs;
    this.pairMs = pairMs;
    this.startSettleMs = startSettleMs;
    this.settleMs = settleMs;
    this.leastPairs = leastPairs;
    this.mostSlope = mostPpm / 1e6;
    this.points = []; // [performanceMs, offsetMs, piece], oldest first
    this.piece = 0; // how often the output started afresh
    this.quietUntilMs = null; // no points before this time (the start, or after a stall)
    this.bin = null; // { fromMs, sumMs, sumOffsetMs, count }
    // The offset's change per ms of the page's clock (ms/ms); 0 until there are pairs.
    this.slope = 0;
    this.ready = false;
  }

  // The output's offset rate as ppm of the page's clock: positive when the offset grows, that is
  // when the output's clock runs slow against the page's.
  get ppm() {
    return this.slope * 1e6;
  }

  // The output starts afresh (a stall): the points from here on are a new piece, and the first
  // `settleMs` of it give none. The slope found so far holds.
  restart(performanceMs) {
    this.piece += 1;
    this.bin = null;
    this.quietUntilMs = performanceMs + this.settleMs;
  }

  // One report of the output clock: the offset `offsetMs` at `performanceMs`.
  add(performanceMs, offsetMs) {
    if (!Number.isFinite(performanceMs) || !Number.isFinite(offsetMs)) return;
    if (this.quietUntilMs === null) this.quietUntilMs = performanceMs + this.startSettleMs;
    if (performanceMs < this.quietUntilMs) return;
    let { bin } = this;
    if (bin !== null && performanceMs >= bin.fromMs + this.pointMs) {
      this.closeBin(bin);
      bin = null;
    }
    if (bin === null) {
      bin = { fromMs: performanceMs, sumMs: 0, sumOffsetMs: 0, count: 0 };
      this.bin = bin;
    }
    bin.sumMs += performanceMs;
    bin.sumOffsetMs += offsetMs;
    bin.count += 1;
  }

  closeBin(bin) {
    // A second with few reports (a page that was held, an output that stalled) says little.
    if (bin.count < 3) return;
    this.points.push([bin.sumMs / bin.count, bin.sumOffsetMs / bin.count, this.piece]);
    const oldest = bin.fromMs - this.windowMs;
    while (this.points.length > 0 && this.points[0][0] < oldest) this.points.shift();
    this.estimate();
  }

  // The newest point since the output last started afresh ([performanceMs, offsetMs]), or null.
  get lastPoint() {
    const last = this.points[this.points.length - 1];
    return last !== undefined && last[2] === this.piece ? last : null;
  }

  estimate() {
    const { points, pairMs } = this;
    const slopes = [];
    for (let i = 0, j = 0; i < points.length; ++i) {
      const [ti, vi, pi] = points[i];
      while (j < points.length && points[j][0] - ti < pairMs) ++j;
      if (j === points.length) break;
      const [tj, vj, pj] = points[j];
      // A gap (a held page) makes the pair longer; one across a stall is no pair.
      if (pj === pi && tj - ti < pairMs + 2 * this.pointMs) slopes.push((vj - vi) / (tj - ti));
    }
    if (slopes.length < this.leastPairs) return;
    slopes.sort((a, b) => a - b);
    const middle = slopes.length >> 1;
    const median =
      slopes.length % 2 === 1 ? slopes[middle] : (slopes[middle - 1] + slopes[middle]) / 2;
    this.slope = Math.max(-this.mostSlope, Math.min(this.mostSlope, median));
    this.ready = true;
  }
}
