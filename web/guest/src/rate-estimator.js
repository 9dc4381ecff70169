// How fast the output's clock runs against the page's: the slope of the output's offset
// (performance time less context time, ms, as the output clock reads it from the timestamps) over
// the last two minutes.
//
// A phone's sound card differs from the computer's by tens to hundreds of ppm (a Bluetooth or
// USB output by more), so the offset moves by as much as a ms a second, for hours. The
// timestamps are too rough to read that from a few seconds of them: the output clock takes the
// top of their sawtooth, but on PulseAudio they ramp by several ms a second for seconds after the
// output starts or stalls and snap back, and a busy machine stalls the output every few seconds.
// So every second gives one point, the mean of the timestamps in it (which moves by tenths of a
// ms from second to second where the tops of their sawtooth wander by ms, though by up to a ms
// over tens of seconds in the output's first minutes), and a stall starts a new piece
// of points: the output's timeline is elsewhere after it, but its clock runs at the same rate. A
// step of the timestamps from one second to the next starts a new piece too, and so does one
// spread over a few seconds. The first seconds of a piece, while the timestamps may still ramp,
// give no points; after the output first starts, the first 25 s (PulseAudio's timestamps lean by
// several ms over some 20 s then, as its client library's estimate of the server's clock
// settles).
//
// The slope is one line's for all pieces, each piece with a level of its own (a least-squares fit
// with an intercept per piece), so that every piece adds what it knows, however short, and the
// long ones weigh most, as their span says more about a rate. It starts from the median of the
// slopes between points of one piece some seconds apart, which a ramp of a few seconds does not
// move; the fit then leaves out the points too far off that line for the scatter of the others
// (a ramp, a snap, a point across a stall not yet seen) and is made again, three times. The
// estimate comes with its error bound, from the scatter of the points it kept and the spread of
// their times; the output clock trusts it only within that bound, and it is ready once the bound
// is small.
//
// The output clock keeps a second estimator on the render position (see OutputClock's
// rateEstimate), whose point of a second is the lower edge of its reads, not their mean.
//
// Main thread only.

// The piece of a point on a ramp (see cutRamp).
const LEFT_OUT = -1;

export class RateEstimator {
  constructor({
    pointMs = 1000,
    windowMs = 120_000,
    firstPairMs = 4000,
    pairMs = 15_000,
    settleMs = 5000,
    startSettleMs = 25_000,
    longPieceMs = 10_000,
    leastPoints = 8,
    readyErrorPpm = 15,
    readySpanMs = 15_000,
    mostPpm = 2000,
    // The points' errors are not independent from one second to the next (the timestamps wander
    // for seconds): the bound counts them as this many times fewer.
    correlatedPoints = 4,
    // A point further from the last one's line than this, or than `jumpScatters` times the
    // points' scatter, is a step of the timestamps, not their rate (3 ms before there is a
    // scatter).
    jumpMs = 1,
    jumpScatters = 6,
    // A point this far (or ten times the points' scatter) from the line through the piece's
    // point `rampSpanMs` before it is a step too, spread over seconds; looked for only once the
    // estimate's error bound is within `rampTrustPpm`, so that its error over that span stays
    // well inside the distance.
    rampSpanMs = 4000,
    rampMs = 1.5,
    rampTrustPpm = 100,
    // What one second's point is: the mean of its values, or their lowest ("low"), for the
    // render position's lower edge; and how many values it needs.
    edge = "mean",
    leastValues = 3,
    // A second's mean further than this from the render position's lower edge in it, against
    // their usual distance (the median of the last `gapPoints` seconds), is the latency report
    // wandering on its own (see addRender).
    gapMs = 4,
    gapPoints = 30,
  } = {}) {
    this.edge = edge;
    this.leastValues = leastValues;
    this.gapMs = gapMs;
    this.gapPoints = gapPoints;
    this.gaps = []; // the last seconds' means less the render position's lower edge
    this.jumpMs = jumpMs;
    this.jumpScatters = jumpScatters;
    this.rampSpanMs = rampSpanMs;
    this.rampMs = rampMs;
    this.rampTrustPpm = rampTrustPpm;
    this.pointMs = pointMs;
    this.windowMs = windowMs;
    this.firstPairMs = firstPairMs;
    this.pairMs = pairMs;
    this.settleMs = settleMs;
    this.startSettleMs = startSettleMs;
    this.longPieceMs = longPieceMs;
    this.hadLongPiece = false;
    this.leastPoints = leastPoints;
    this.readyErrorPpm = readyErrorPpm;
    this.readySpanMs = readySpanMs;
    this.mostSlope = mostPpm / 1e6;
    this.correlatedPoints = correlatedPoints;
    // [performanceMs, offsetMs, piece, the slope and the scatter before it, whether its mean
    // wandered off the render position], oldest first
    this.points = [];
    this.piece = 0; // how often the output started afresh
    this.quietUntilMs = null; // no points before this time (the start, or after a stall)
    this.bin = null; // { fromMs, sumMs, sumOffsetMs, count }
    // The offset's change per ms of the page's clock (ms/ms); 0 until there is an estimate.
    this.slope = 0;
    this.errorPpm = Infinity; // the estimate's error bound
    this.rough = false; // there is an estimate, however rough
    this.ready = false; // its error bound came within `readyErrorPpm`
    this.spanMs = 0; // the longest piece's span in the last estimate
    this.kept = 0; // the points the last estimate kept
    this.scatterMs = null; // the points' scatter about the last estimate's line
  }

  // The output's offset rate as ppm of the page's clock: positive when the offset grows, that is
  // when the output's clock runs slow against the page's.
  get ppm() {
    return this.slope * 1e6;
  }

  // The output starts afresh (a stall, or its timeline moved at `fromMs`): the points from
  // `fromMs` on are not the old piece's, and the first `settleMs` of the new one give none. The
  // slope found so far holds.
  restart(performanceMs, fromMs = performanceMs) {
    this.piece += 1;
    this.bin = null;
    // A stall in the first seconds does not cut short the start's quiet time.
    if (this.quietUntilMs === null) this.quietUntilMs = performanceMs + this.startSettleMs;
    this.quietUntilMs = Math.max(this.quietUntilMs, performanceMs + this.settleMs);
    const before = this.points.length;
    while (this.points.length > 0 && this.points[this.points.length - 1][0] >= fromMs) {
      this.points.pop();
    }
    if (this.points.length !== before) this.estimate();
  }

  // One timestamp, as the output clock reads it: the offset `offsetMs` at `performanceMs`.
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
      bin = {
        fromMs: performanceMs,
        sumMs: 0,
        sumOffsetMs: 0,
        lowMs: Infinity,
        count: 0,
        // the render position's lowest read in the second, and how many (see addRender)
        renderLowMs: Infinity,
        renders: 0,
      };
      this.bin = bin;
    }
    bin.sumMs += performanceMs;
    bin.sumOffsetMs += offsetMs;
    bin.lowMs = Math.min(bin.lowMs, offsetMs);
    bin.count += 1;
  }

  // One read of the render position (performance time less context time at the output's last
  // callback) beside the timestamps. The timestamps are the callback's moment plus the latency
  // the sound server reports, and on PulseAudio that report alone ramps up by 10 to 20 ms after
  // a stall and takes some ten seconds to come back, or runs off by tens of ms for seconds
  // (seen on a busy machine, and now and then on a quiet one), while the render position,
  // which the sound card's own pace sets, stays on its line: such a second's mean is no point.
  addRender(performanceMs, valueMs) {
    const { bin } = this;
    if (bin === null || performanceMs < bin.fromMs || performanceMs >= bin.fromMs + this.pointMs) return;
    bin.renderLowMs = Math.min(bin.renderLowMs, valueMs);
    bin.renders += 1;
  }

  // Whether the second's mean stands off the render position's lower edge by more than usual.
  reportWandered(bin, meanMs) {
    if (bin.renders < 3) return false;
    const gap = meanMs - bin.renderLowMs;
    const usual = this.gaps.length >= 5 ? median(this.gaps) : null;
    this.gaps.push(gap);
    if (this.gaps.length > this.gapPoints) this.gaps.shift();
    return usual !== null && Math.abs(gap - usual) > this.gapMs;
  }

  closeBin(bin) {
    // A second with few reports (a page that was held, an output that stalled) says little.
    if (bin.count < this.leastValues) return;
    const meanMs = bin.sumOffsetMs / bin.count;
    const point = [bin.sumMs / bin.count, this.edge === "low" ? bin.lowMs : meanMs];
    const oldest = bin.fromMs - this.windowMs;
    while (this.points.length > 0 && this.points[0][0] < oldest) this.points.shift();
    // Such a second still says where the means stand (for the output clock), but not the rate.
    const wandered = this.reportWandered(bin, meanMs);
    // The timestamps also step with no stall (the output moves by a few ms now and then, and
    // an output a browser opens afresh after a silence lands elsewhere): a step inside a piece
    // reads as a rate, hundreds of ppm off for as long as the window holds it, so the points
    // after it start a piece of their own.
    const last = this.points[this.points.length - 1];
    if (last !== undefined && last[2] === this.piece) {
      const expected = last[1] + this.slope * (point[0] - last[0]);
      const jump = this.scatterMs === null ? 3 : Math.max(this.jumpMs, this.jumpScatters * this.scatterMs);
      if (Math.abs(point[1] - expected) > jump) this.piece += 1;
    }
    this.cutRamp(point);
    this.points.push([...point, this.piece, this.slope, this.scatterMs, wandered]);
    this.estimate();
  }

  // A step of the timestamps spread over a few seconds passes the check from one second to the
  // next (seen on PulseAudio: the means rose 2.4 ms over five seconds and stood there, which
  // read as 100 ppm for a minute), but not one against the point some seconds before `point`,
  // carried on at the slope and held to the scatter known then (a young estimate bends with
  // the ramp). The points on the ramp belong to neither level: they are left out of the
  // estimate (kept for what the means did), and `point` starts a new piece.
  cutRamp(point) {
    if (!(this.errorPpm <= this.rampTrustPpm)) return;
    const { points, pointMs } = this;
    let from = points.length;
    while (from > 0) {
      const [at, , piece] = points[from - 1];
      if (piece !== this.piece || point[0] - at > this.rampSpanMs + pointMs / 2) break;
      from -= 1;
    }
    const start = points[from];
    if (start === undefined || point[0] - start[0] < this.rampSpanMs - pointMs / 2) return;
    const [at, value, , slope, scatterMs] = start;
    if (scatterMs === null) return;
    const expected = value + slope * (point[0] - at);
    if (Math.abs(point[1] - expected) <= Math.max(this.rampMs, 10 * scatterMs)) return;
    for (let k = from + 1; k < points.length; ++k) points[k][2] = LEFT_OUT;
    this.piece += 1;
  }

  // The newest point since the output last started afresh ([performanceMs, offsetMs]), or null.
  get lastPoint() {
    const last = this.points[this.points.length - 1];
    return last !== undefined && last[2] === this.piece ? last : null;
  }

  // Where the newest `count` points since the output last started afresh stand at
  // `performanceMs`, carried at `slope` (the rate played at, which may not be this estimate's);
  // null before there are any.
  lineAt(performanceMs, slope, count = 3) {
    const values = [];
    for (const [t, v, piece] of this.points.slice(-count)) {
      if (piece === this.piece) values.push(v + slope * (performanceMs - t));
    }
    if (values.length === 0) return null;
    values.sort((a, b) => a - b);
    return values[values.length >> 1];
  }

  // The median slope between points of one piece at least `apartMs` apart; null when there are
  // too few such pairs.
  pairSlope(points, apartMs) {
    const slopes = [];
    for (let i = 0; i < points.length; ++i) {
      const [ti, vi, pi] = points[i];
      for (let j = points.length - 1; j > i; --j) {
        const [tj, vj, pj] = points[j];
        if (tj - ti < apartMs) break;
        if (pj === pi) slopes.push((vj - vi) / (tj - ti));
      }
    }
    return slopes.length < this.leastPoints ? null : median(slopes);
  }

  // The least-squares slope of `kept` points with a level of their own for each piece, and the
  // sum of squares of their times about their piece's mean.
  fit(kept) {
    const sums = new Map(); // piece → [count, sum of t, sum of v]
    for (const [t, v, p] of kept) {
      const s = sums.get(p) ?? [0, 0, 0];
      s[0] += 1;
      s[1] += t;
      s[2] += v;
      sums.set(p, s);
    }
    let sxy = 0;
    let sxx = 0;
    for (const [t, v, p] of kept) {
      const [n, st, sv] = sums.get(p);
      const dt = t - st / n;
      sxy += dt * (v - sv / n);
      sxx += dt * dt;
    }
    return { slope: sxx > 0 ? sxy / sxx : null, sxx };
  }

  // Each point's distance from the line of slope `slope` through its piece's median level.
  residuals(points, slope) {
    const levels = new Map();
    for (const [t, v, p] of points) {
      if (!levels.has(p)) levels.set(p, []);
      levels.get(p).push(v - slope * t);
    }
    const middle = new Map([...levels].map(([p, values]) => [p, median(values)]));
    return points.map(([t, v, p]) => v - slope * t - middle.get(p));
  }

  estimate() {
    // The pieces that span `longPieceMs` at least: after a stall the timestamps may take ten
    // seconds and more to settle, each time the same way, which in pieces of a few seconds
    // reads as a rate. Until there is such a piece a first estimate comes from all of them;
    // once there was one, a window of short pieces only keeps the estimate it had.
    const usable = this.points.filter(([, , p, , , wandered]) => p !== LEFT_OUT && !wandered);
    const spans = new Map();
    for (const [t, , p] of usable) {
      const span = spans.get(p) ?? [t, t];
      span[1] = t;
      spans.set(p, span);
    }
    const isLong = (p) => spans.get(p)[1] - spans.get(p)[0] >= this.longPieceMs;
    let points = usable.filter(([, , p]) => isLong(p));
    if (points.length === 0) {
      if (this.hadLongPiece) return;
      points = usable;
    } else {
      this.hadLongPiece = true;
    }
    // The longest piece's span: pairs half of it apart while it is short, so that a first
    // estimate comes within seconds.
    let spanMs = 0;
    for (const [from, to] of spans.values()) spanMs = Math.max(spanMs, to - from);
    const start = this.pairSlope(points, Math.max(this.firstPairMs, Math.min(this.pairMs, spanMs / 2)));
    if (start === null) return;
    let slope = start;
    let kept = points;
    let scatterMs = 0;
    let sxx = 0;
    for (let round = 0; round < 3; ++round) {
      const distances = this.residuals(points, slope);
      // The scatter of the points about the line, from their median distance (1.4826 × the
      // median absolute distance is the standard deviation of normal scatter), never taken
      // below what the timestamps' rounding and a point's spread of reports leave.
      scatterMs = Math.max(0.1, 1.4826 * median(distances.map(Math.abs)));
      const bound = Math.max(0.5, 3 * scatterMs);
      const next = points.filter((_, i) => Math.abs(distances[i]) <= bound);
      const fitted = this.fit(next);
      if (fitted.slope === null || next.length < this.leastPoints) break;
      kept = next;
      slope = fitted.slope;
      sxx = fitted.sxx;
    }
    if (!(sxx > 0)) return;
    const errorSlope = (scatterMs * Math.sqrt(this.correlatedPoints)) / Math.sqrt(sxx);
    this.slope = Math.max(-this.mostSlope, Math.min(this.mostSlope, slope));
    this.errorPpm = errorSlope * 1e6;
    this.spanMs = spanMs;
    this.kept = kept.length;
    this.scatterMs = scatterMs;
    this.rough = true;
    if (this.errorPpm <= this.readyErrorPpm && spanMs >= this.readySpanMs) this.ready = true;
  }
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
