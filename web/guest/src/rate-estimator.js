// How fast the output's clock runs against the page's: the slope of the output's offset
// (performance time less context time, ms, as the output clock reads it from the timestamps) over
// the last two minutes.
//
// A phone's sound card differs from the computer's by tens to hundreds of ppm (a Bluetooth or
// USB output by more), so the offset moves by as much as a ms a second, for hours. The
// timestamps are too rough to read that from a few seconds of them: the output clock takes the
// top of their sawtooth, but on PulseAudio they ramp by several ms a second for seconds after the
// output starts or stalls and snap back, and settle for tens of seconds after a start. So every
// second gives one point, the mean of the output clock's reports in it, and the slope is the
// median of the slopes between points at least 15 s apart: a ramp of a few seconds moves a
// minority of those pairs and the median not at all. Until the points span 30 s the pairs are
// half their span apart (4 s at least): a rough first estimate is better than none, and the
// latency filter makes up what it misses. A stall puts the output's timeline elsewhere: the
// points before it and after it are never paired, and the first seconds after it, while the
// timestamps may still ramp, give no points. (Between stalls that come every few seconds the
// rate is not known, nor needed: every stall puts the offset back onto the timestamps.)
//
// Main thread only.

export class RateEstimator {
  constructor({
    pointMs = 1000,
    windowMs = 120_000,
    pairMs = 15_000,
    firstPairMs = 4000,
    readyPairMs = 10_000,
    settleMs = 5000,
    leastPairs = 10,
    mostPpm = 2000,
  } = {}) {
    this.pointMs = pointMs;
    this.windowMs = windowMs;
    this.pairMs = pairMs;
    this.firstPairMs = firstPairMs;
    this.readyPairMs = readyPairMs;
    this.settleMs = settleMs;
    this.leastPairs = leastPairs;
    this.mostSlope = mostPpm / 1e6;
    this.points = []; // [performanceMs, offsetMs, piece], oldest first
    this.piece = 0; // how often the output started afresh
    this.quietUntilMs = null; // no points before this time (the start, or after a stall)
    this.bin = null; // { fromMs, sumMs, sumOffsetMs, count }
    // The offset's change per ms of the page's clock (ms/ms); 0 until there are pairs.
    this.slope = 0;
    this.rough = false; // there is an estimate, from pairs however close
    this.ready = false; // it came from pairs `readyPairMs` apart at least
    this.pairsApartMs = 0; // how far apart the last estimate's pairs were at least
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
    if (this.quietUntilMs === null) this.quietUntilMs = performanceMs + this.settleMs;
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

  // The offset the points' line gives at `performanceMs`, from the points since the output last
  // started afresh; null before there are any.
  lineAt(performanceMs) {
    const values = [];
    for (const [t, v, piece] of this.points) {
      if (piece === this.piece) values.push(v + this.slope * (performanceMs - t));
    }
    if (values.length === 0) return null;
    values.sort((a, b) => a - b);
    return values[values.length >> 1];
  }

  estimate() {
    const { points } = this;
    // Pairs half the points' span apart while they span less than twice `pairMs`, so that a
    // first estimate comes within seconds; a rough one is better than none while it lasts, as
    // the latency filter makes up what it misses.
    let spanMs = 0;
    for (let i = 0, from = 0; i < points.length; ++i) {
      if (points[i][2] !== points[from][2]) from = i;
      spanMs = Math.max(spanMs, points[i][0] - points[from][0]);
    }
    const pairMs = Math.max(this.firstPairMs, Math.min(this.pairMs, spanMs / 2));
    const slopes = [];
    for (let i = 0; i < points.length; ++i) {
      const [ti, vi, pi] = points[i];
      for (let j = points.length - 1; j > i; --j) {
        const [tj, vj, pj] = points[j];
        if (tj - ti < pairMs) break;
        if (pj === pi) slopes.push((vj - vi) / (tj - ti));
      }
    }
    if (slopes.length < this.leastPairs) return;
    slopes.sort((a, b) => a - b);
    const middle = slopes.length >> 1;
    const median =
      slopes.length % 2 === 1 ? slopes[middle] : (slopes[middle - 1] + slopes[middle]) / 2;
    this.slope = Math.max(-this.mostSlope, Math.min(this.mostSlope, median));
    this.rough = true;
    this.pairsApartMs = pairMs;
    if (pairMs >= this.readyPairMs) this.ready = true;
  }
}
