// How fast the output's clock runs against the page's: the slope of the output timestamps'
// offset (performance time less context time, ms) over the last two minutes.
//
// A phone's sound card differs from the computer's by tens to hundreds of ppm (a Bluetooth or
// USB output by more), so the offset moves by as much as a ms a second, for hours. The
// timestamps are too rough to read that from a few seconds of them: they run in a sawtooth about
// one output buffer deep, a timer tick lands anywhere in it, one may stand out alone, and on
// PulseAudio they ramp by several ms a second for seconds after the output starts or stalls and
// snap back. So every second gives one point, the top of its timestamps less the one that might
// stand out alone (as the output clock reads them), and the slope is the median of the slopes
// between points at least 15 s apart: a ramp of a few seconds moves a minority of those pairs
// and the median not at all. A stall puts the output's timeline elsewhere: the points before it
// and after it are never paired, and the first seconds after it, while the timestamps may still
// ramp, give no points.
//
// Main thread only.

export class RateEstimator {
  constructor({
    pointMs = 1000,
    windowMs = 120_000,
    pairMs = 15_000,
    firstPairMs = 4000,
    settleMs = 5000,
    leastPairs = 10,
    mostPpm = 2000,
  } = {}) {
    this.pointMs = pointMs;
    this.windowMs = windowMs;
    this.pairMs = pairMs;
    this.firstPairMs = firstPairMs;
    this.settleMs = settleMs;
    this.leastPairs = leastPairs;
    this.mostSlope = mostPpm / 1e6;
    this.points = []; // [performanceMs, offsetMs, piece], oldest first
    this.piece = 0;
    this.quietUntilMs = null; // no points before this time (the start, or after a stall)
    this.bin = null; // { fromMs, top, second, sumMs, count }
    // The offset's change per ms of the page's clock (ms/ms); 0 until enough points agree.
    this.slope = 0;
    this.ready = false;
  }

  // The output's offset rate as ppm of the page's clock: positive when the offset grows, that is
  // when the output's clock runs slow against the page's.
  get ppm() {
    return this.slope * 1e6;
  }

  // The output starts afresh (a new output, or a stall): the points from here on are a new
  // piece, and the first `settleMs` of it give none. The slope found so far holds.
  restart(performanceMs) {
    this.piece += 1;
    this.bin = null;
    this.quietUntilMs = performanceMs + this.settleMs;
  }

  // One timestamp's offset `offsetMs` read at `performanceMs`.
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
      bin = { fromMs: performanceMs, top: -Infinity, second: -Infinity, sumMs: 0, count: 0 };
      this.bin = bin;
    }
    if (offsetMs > bin.top) {
      bin.second = bin.top;
      bin.top = offsetMs;
    } else if (offsetMs > bin.second) {
      bin.second = offsetMs;
    }
    bin.sumMs += performanceMs;
    bin.count += 1;
  }

  closeBin(bin) {
    // A second with few timestamps (a page that was held, an output that stalled) says little.
    if (bin.count < 3) return;
    this.points.push([bin.sumMs / bin.count, bin.second, this.piece]);
    const oldest = bin.fromMs - this.windowMs;
    while (this.points.length > 0 && this.points[0][0] < oldest) this.points.shift();
    this.estimate();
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
    const spanMs = points.length > 0 ? points[points.length - 1][0] - points[0][0] : 0;
    const pairMs = Math.max(this.firstPairMs, Math.min(this.pairMs, spanMs / 2));
    const slopes = [];
    for (let i = 0; i < points.length; ++i) {
      const [ti, vi, pi] = points[i];
      for (let j = points.length - 1; j > i; --j) {
        const [tj, vj, pj] = points[j];
        if (tj - ti < pairMs) break;
        if (pj !== pi) continue;
        slopes.push((vj - vi) / (tj - ti));
      }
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
