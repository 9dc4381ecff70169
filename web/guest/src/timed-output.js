// Plays the computer's stream on the guest in time. The player library keeps the connection,
// the clock sync with the computer and the decoding; this output takes the decoded chunks into a
// jitter buffer and schedules the audio itself, a short way ahead, in buffers of eight render
// quanta. Every quantum is read at the timeline position that must be heard when it reaches the
// speaker, as the phone application's player reads each render buffer: each frame heard the
// client headroom (200 ms) after its stamp.
//
// Where a quantum is heard comes from the context's output timestamps (which frame of the
// context's time the speaker plays at which moment), so the output latency counts exactly once,
// and an output that stalls is seen at its next timestamps: the buffer then jumps back onto the
// timeline within a fraction of a second instead of slewing back at a few ms a second.
//
// Main thread only.

import { JitterBuffer } from "./jitter-buffer.js";
import { RateEstimator, median } from "./rate-estimator.js";

// Each frame is heard this long after its stamp; the computer plans the guest's stream with it.
export const CLIENT_HEADROOM_US = 200_000;
const QUANTUM_FRAMES = 128;
const QUANTA_PER_BUFFER = 8;
const BUFFER_FRAMES = QUANTUM_FRAMES * QUANTA_PER_BUFFER;
// How far ahead of the context's time audio is scheduled, and the least room a new run of
// buffers starts with. The page's timers can be late by the difference before the output runs dry.
const AHEAD_SEC = 0.2;
const START_ROOM_SEC = 0.03;
const TICK_MS = 20;
const HISTORY_EVERY_MS = 250;
const HISTORY_LENGTH = 240;
const RENDER_KEEP_MS = 2000;
// The render position's lowest read of each second is kept this long, for telling whether a
// move of the timestamps' means that stood for seconds was the output's (see departureShared).
const RENDER_FLOOR_KEEP_MS = 30_000;
// A render position read with a timestamp older than this is left out (see addRender).
const RENDER_STALE_MS = 25;
// Chromium swaps a context's output for a timer after 30 s of output that is exactly zero, and
// opens a new one on the first sound: its timestamps then belong to no speaker, and the new
// output is heard up to 30 ms elsewhere (measured on PulseAudio), which the page follows only
// once the timestamps have stood still there for seconds. A guest that joins during a pause, or
// stays through one, would play off for that long when the music comes back. So the output
// never carries exact zeros: a constant far below the least step of any sound card (2^-24).
const KEEP_AWAKE_LEVEL = 2 ** -24;

// The output timestamps filtered into one offset (ms): a frame at context time t is heard at
// performance time t × 1000 + offset. On a sound server the timestamps run in a sawtooth about
// one output buffer deep (10 ms on PulseAudio), and measured against a recording the frames are
// heard at its top (a guest on the middle of it plays several ms late). What the timestamps say
// (`reportedMs`) is the top of the last half second, less one timestamp that might stand out
// alone.
//
// Between stalls an output's latency stands still, but its clock runs at its own rate against
// the page's (a phone's sound card differs from the computer's by tens to hundreds of ppm, and a
// party lasts hours): the offset moves at that rate for good. The rate estimator reads it from
// the timestamps of the last two minutes, and the offset moves with it, so that the latency
// filter below follows only what is left: changes of the latency itself. Nor do the timestamps
// stand still: on PulseAudio (whose client library interpolates the latency the browser
// reports) they ramp by 3 to 6 ms a second for seconds after a stream starts or runs dry, and
// snap back, up or down by as much as 15 ms, while a recording shows the output
// exactly where it was; a guest that follows them plays that much early or late. Measured against
// recordings, the top of the first half second after a start, or of the settled timestamps
// after a stall, is the best guide to where the output is heard, within a few ms, and the
// average of the timestamps since then the next best. So the offset starts there and moves
// toward that average (of the last `averageMs` at most, both carried on at the clocks' rate) by
// no more than `followMsPerSec`: fast enough for what the rate estimate has not caught yet, too
// slow for the timestamps' wander to be heard. The estimate is used once its error bound is
// within `trustErrorPpm`; while it carries the offset more than `strayMs` away from the
// timestamps (the newest second's mean of the reports) the offset moves without it, as it did
// before there was one. Timestamps that stand still somewhere else for seconds, with no ramp,
// move the offset there in one step (see followDeparture).
//
// Once the rate is known the offset is held to the timestamps' means instead. Measured on
// PulseAudio, the mean of a second's timestamps moves by tenths of a ms from second to second
// where the tops of their sawtooth wander by a few ms for seconds, and the output is heard a
// fixed distance above that mean, across moves of the output without a stall too; the tops
// stand a few ms lower before the output's first stall than after it, the mean does not. So the
// offset keeps the distance from the means it had when they first stood still (three seconds'
// means together, see standingLine) after the rate was known or after a stall: it follows at
// `anchoredFollowMsPerSec`, and where they stood still more than `departMs` away, in one step.
// A ramp of the timestamps does not stand still and is not followed.
//
// A stall of the output makes every later frame heard later: the timestamps rise above the top
// at once, but the new sawtooth shows its top only over a whole period. So a rise starts the
// window afresh and the offset holds until the new timestamps have run for `settleMs`, then
// moves in one step, and the jitter buffer makes it up in one jump rather than a jump and a
// second of slewing after it. Now and then PulseAudio's timestamps rise by some 10 ms for half a
// second with no stall (seen seconds after a stall) and come back to where they were, while a
// recording shows the output where it was: a stall whose timestamps are back within `riseMs` of
// the level before it, within `comeBackMs`, is taken back in one step (the departure rule would
// take 11 s, its quiet time after a stall and its hold), unless the render position moved with
// it (below): after a stall of 13 ms the timestamps also fell back and crept up over 12 s while
// the recording showed the output 13 ms later from the stall on.
//
// Where the browser tells where the output had rendered to at its last callback (see
// addRender), a stall shows there too: the rendering is held as long as the output, so the
// render position moves by as much as the timestamps. A rise that it does not share is the
// latency report's alone and no stall: PulseAudio's timestamps also ramp up by 10 ms and more
// over a few seconds and fall back with no stall (seen in three runs of fourteen), and a guest
// that takes such a rise for a stall is that far off until their fall is taken for a departure,
// some ten seconds later.
// Their means can also ramp by tens of ms and stand there with no move of the output, which the
// render position tells apart from a move too (see departureShared). And a move of the output
// with no stall, which the means show only seconds later, it confirms within a second (see
// followSharedMove).
export class OutputClock {
  constructor({
    windowMs = 500,
    riseMs = 3,
    settleMs = 200,
    averageMs = 30_000,
    followMsPerSec = 0.25,
    anchoredFollowMsPerSec = 0.5,
    standMs = 0.4,
    strayMs = 4,
    trustErrorPpm = 40,
    departMs = 3,
    departHoldMs = 3000,
    departSpreadMs = 1.5,
    departQuietMs = 8000,
    moveMs = 8,
    moveHoldMs = 800,
    moveSpreadMs = 1,
    smallMoveShare = [0.7, 1.6],
    stallRenderMs = 5,
    stallRenderFromMs = 2000,
    stallRenderHoldMs = 1500,
    backMs = 1000,
    comeBackMs = 2500,
    topWindowMs = 2000,
    rate = {},
    renderRate = {},
    // How far apart the two rate estimates may stand, in their joint error bounds, to be taken
    // together (see rateEstimate).
    agreeErrors = 2,
    // How much wider the render position's error bound is counted where its estimate stands
    // alone (see rateEstimate).
    aloneErrors = 2,
  } = {}) {
    this.agreeErrors = agreeErrors;
    this.aloneErrors = aloneErrors;
    this.windowMs = windowMs;
    this.riseMs = riseMs;
    this.settleMs = settleMs;
    this.averageMs = averageMs;
    this.followMsPerSec = followMsPerSec;
    this.anchoredFollowMsPerSec = anchoredFollowMsPerSec;
    this.standMs = standMs;
    this.strayMs = strayMs;
    this.trustErrorPpm = trustErrorPpm;
    this.departMs = departMs;
    this.departHoldMs = departHoldMs;
    this.departSpreadMs = departSpreadMs;
    this.departQuietMs = departQuietMs;
    this.moveMs = moveMs;
    this.moveHoldMs = moveHoldMs;
    this.moveSpreadMs = moveSpreadMs;
    this.smallMoveShare = smallMoveShare;
    this.stallRenderMs = stallRenderMs;
    this.stallRenderFromMs = stallRenderFromMs;
    this.stallRenderHoldMs = stallRenderHoldMs;
    this.backMs = backMs;
    this.comeBackMs = comeBackMs;
    this.topWindowMs = topWindowMs;
    this.departure = null; // { sign, sinceMs, seen }: the timestamps away from the offset
    this.departures = 0;
    this.move = null; // { sign, sinceMs, seen }: see followSharedMove
    this.smallMove = null; // the same, see followSmallMove
    this.stallRender = null; // { sign, seen: [[performanceMs, ms]] }: see renderStands
    this.overshotMove = null; // the same, see followOvershotMove
    this.stalledAtMs = null; // when the output last stalled, unless it moved or came back since
    this.renderGapMs = null; // see learnRenderGap
    this.shortWindowMs = 0; // see learnShortWindow
    this.longSamples = []; // [performanceMs, offsetMs] of the last `topWindowMs`
    this.windowTopMs = null; // the window's top, before `topGapMs`
    this.topGapMs = 0; // see learnTop
    this.samples = []; // [performanceMs, offsetMs], oldest first
    this.offsetMs = null;
    this.reportedMs = null;
    this.averageOfReportsMs = null; // since `sinceMs`
    this.sinceMs = null;
    this.startedMs = null; // the first timestamp's time
    this.lastMs = null; // the newest report's time
    this.lastContextSec = null;
    this.latestContextSec = -Infinity;
    this.risingSinceMs = null;
    this.reportedBeforeRiseMs = null;
    this.rises = 0;
    // { atMs, beforeMs, stepMs, averageOfReportsMs, sinceMs, anchorMs, anchorHeldMs,
    // reportShiftMs }: see comeBack
    this.lastStall = null;
    this.comebacks = 0;
    this.rate = new RateEstimator(rate);
    // The same rate from the render position's lower edge (see rateEstimate): it settles within
    // a second of a start or a stall, but a second's edge is found only within a ms or two.
    this.renderRate = new RateEstimator({
      edge: "low",
      leastValues: 20,
      startSettleMs: 3000,
      settleMs: 1000,
      // A second's edge strays by a ms or two: a step of 3 ms, or of three times that, is the
      // output's (a stall's second lies between the two levels, and is left out by the fit).
      jumpMs: 3,
      jumpScatters: 3,
      correlatedPoints: 2,
      ...renderRate,
    });
    this.rateErrorPpm = Infinity; // the error bound of the rate in use (see rateEstimate)
    this.rateReady = false; // that came within the estimators' `readyErrorPpm`
    this.meanGapMs = null; // see learnMeanGap
    this.anchorMs = null; // the offset less the means' standing line (see standingLine)
    this.renders = []; // [performanceMs, renderedOffsetMs] of the last `RENDER_KEEP_MS`
    this.renderFloors = []; // [performanceMs, lowest renderedOffsetMs] a second each
    this.anchorHeldMs = null; // when the means last stood where the anchor puts the offset
    this.reportShiftMs = 0; // how far the means moved with no move of the output since a stall
    this.keptAnchorMs = null; // the anchor, kept across stalls
    // Rises of the timestamps, and standing moves of their means, that the render position did
    // not share (see addRender and departureShared).
    this.latencyRises = 0;
    this.trustedSlope = null; // the last estimate within `trustErrorPpm` of the truth
    this.slope = 0; // the rate the offset moves at: the trusted estimate's, or none while it strays
    this.strays = 0;
    this.rated = false; // the offset was set from the first rate estimate
  }

  // Where the output had rendered to at one of its callbacks: the context's time `contextSec`
  // rendered by `performanceMs`, the callback's moment, read at `readMs`. Read between the
  // output's bursts of rendering, it scatters over a band some 20 ms wide (on PulseAudio), whose
  // lower edge a few reads find within a ms or two. After the page was held (a long task), its
  // first timers read a timestamp up to a hundred ms old beside a context time that ran on:
  // such a read lands that far below the band, and one of them a second poisons the lower edge.
  // Measured on PulseAudio, 99 timestamps in 100 are read within 18 ms of being taken, and those
  // read 25 ms or more after it were all such reads.
  addRender(contextSec, performanceMs, readMs = performanceMs) {
    const last = this.renders[this.renders.length - 1];
    if (!(contextSec > 0) || !Number.isFinite(performanceMs) || performanceMs === last?.[0]) return;
    if (readMs - performanceMs > RENDER_STALE_MS) return;
    const value = performanceMs - contextSec * 1000;
    this.rate.addRender(performanceMs, value);
    this.renderRate.add(performanceMs, value);
    this.renders.push([performanceMs, value]);
    while (this.renders[0][0] < performanceMs - RENDER_KEEP_MS) this.renders.shift();
    const floor = this.renderFloors[this.renderFloors.length - 1];
    if (floor !== undefined && performanceMs - floor[0] < 1000) floor[1] = Math.min(floor[1], value);
    else this.renderFloors.push([performanceMs, value]);
    while (this.renderFloors[0][0] < performanceMs - RENDER_FLOOR_KEEP_MS) this.renderFloors.shift();
  }

  // Whether the render position moved with a step of `stepMs` that the timestamps' means made
  // since `fromMs`: its lower edge of the last two seconds against that of the two seconds
  // before `fromMs`, carried at the clocks' rate, moved by half the step or more its way. An
  // output whose buffer is cut short or grows plays every frame earlier or later, and the
  // rendering runs ahead or holds by as much; PulseAudio's latency report also ramps by tens of
  // ms over seconds and stands there with no such move (seen on a busy two-core machine: 37 ms
  // for ten seconds, the recording showing the output where it was). True where the render
  // position was not read on both sides, as it is in browsers that do not tell it.
  departureShared(stepMs, fromMs, performanceMs) {
    const slope = this.trustedSlope ?? this.slope;
    const carried = (at, value) => value + slope * (performanceMs - at);
    let before = Infinity;
    for (const [at, low] of this.renderFloors) {
      if (at >= fromMs - 2000 && at < fromMs) before = Math.min(before, carried(at, low));
    }
    let after = Infinity;
    for (const [at, value] of this.renders) after = Math.min(after, carried(at, value));
    if (!Number.isFinite(before) || this.renders.length < 3) return true;
    return (after - before) * Math.sign(stepMs) >= Math.abs(stepMs) / 2;
  }

  // The newest callback's performance time less context time; null before there is one.
  get renderedOffsetMs() {
    return this.renders[this.renders.length - 1]?.[1] ?? null;
  }

  // The lower edge of the render position's reads from `fromMs` to `toMs`, carried to
  // `performanceMs` at the clocks' rate; null with fewer than three reads.
  renderLow(fromMs, toMs, performanceMs) {
    let low = Infinity;
    let reads = 0;
    for (const [at, value] of this.renders) {
      if (at < fromMs || at >= toMs) continue;
      low = Math.min(low, value + this.slope * (performanceMs - at));
      reads += 1;
    }
    return reads >= 3 ? low : null;
  }

  // How far the render position moved across a rise of the timestamps that began at `sinceMs`:
  // the lower edge of its reads since against that of the second before; null unless it was read
  // on both sides.
  renderStepAcross(sinceMs, performanceMs) {
    const before = this.renderLow(sinceMs - 1000, sinceMs, performanceMs);
    const after = this.renderLow(sinceMs, Infinity, performanceMs);
    return before === null || after === null ? null : after - before;
  }

  // The offset (ms) in force at `performanceMs`, carried on at the clocks' rate from the newest
  // report: audio scheduled ahead is heard where the output will be then.
  offsetAt(performanceMs) {
    if (this.offsetMs === null || this.lastMs === null) return this.offsetMs;
    return this.offsetMs + this.slope * (performanceMs - this.lastMs);
  }

  // Timestamps that stand away from the offset for `departHoldMs` without a ramp (the mean of
  // the second half of that time within `departSpreadMs` of the first half's) say the output's
  // timeline moved without a stall (a sound server that shortens the output's buffer plays every
  // frame earlier): the offset goes there in one step, as after a stall. A ramp and its snap
  // back do not stand still. Not before the rate is known: until then the timestamps move away
  // from the offset at the clocks' rate, which is no step. Nor in the first `departQuietMs`
  // after the output started afresh: after a stall the timestamps may overshoot and stand there
  // for seconds before they come back, while the output stays where the stall put it.
  followDeparture(performanceMs) {
    const early = this.trustedSlope === null || performanceMs - this.sinceMs < this.departQuietMs;
    if (early || this.anchorMs !== null) {
      this.departure = null;
      return;
    }
    this.departure = this.runAway(this.departure, this.departMs, performanceMs);
    if (this.departure === null) return;
    const standing = this.standsAway(this.departure, performanceMs, this.departHoldMs, this.departSpreadMs);
    if (standing === null) return;
    // The timestamps' means step by as much as the output moved, where their tops may step
    // further (the sawtooth's depth changes with the output's buffer).
    const step = this.meansStepAcross(this.departure.sinceMs, performanceMs);
    const stepped = step !== null && Math.abs(step) >= this.departMs / 2;
    // Means that fell while the tops stood above the offset (or rose while they stood below)
    // are settling from a stall, and say nothing of this move: wait until they agree.
    if (stepped && Math.sign(step) !== Math.sign(standing)) return;
    const moved = stepped ? step : standing;
    // Nor where the render position stayed: the latency report moved alone, by 13 ms and back
    // over a few seconds on PulseAudio with the output where it was, and a guest that went
    // there was heard that far off. Only put off: a move of the output shows in the render
    // position's lower edge within two seconds.
    if (!this.departureShared(moved, this.departure.sinceMs, performanceMs)) return;
    this.departures += 1;
    this.restartRates(performanceMs, this.departure.sinceMs);
    this.offsetMs += moved;
    this.averageOfReportsMs = this.offsetMs;
    this.sinceMs = performanceMs;
    this.departure = null;
  }

  // A run of the timestamps' tops away from the offset ({ sign, sinceMs, seen }): `run` goes on
  // while they stay more than half of `byMs` away on its side; a new one starts where they are
  // more than `byMs` away; else null.
  runAway(run, byMs, performanceMs) {
    const away = this.reportedMs - this.offsetMs;
    if (run !== null && Math.sign(away) === run.sign && Math.abs(away) > byMs / 2) return run;
    return Math.abs(away) > byMs ? { sign: Math.sign(away), sinceMs: performanceMs, seen: [] } : null;
  }

  // Adds the timestamps' newest distance from the offset to `run` (one of followDeparture's or
  // followSharedMove's) and returns where they stand, the mean of the second half of the last
  // `holdMs`, once that is within `spreadMs` of the first half's (no ramp); else null.
  standsAway(run, performanceMs, holdMs, spreadMs) {
    const { seen } = run;
    seen.push([performanceMs, this.reportedMs - this.offsetMs]);
    const fromMs = performanceMs - holdMs;
    if (seen[0][0] > fromMs) return null;
    while (seen.length > 0 && seen[0][0] < fromMs) seen.shift();
    const halfMs = fromMs + holdMs / 2;
    const mean = (list) => list.reduce((sum, [, value]) => sum + value, 0) / list.length;
    const first = seen.filter(([at]) => at < halfMs);
    const second = seen.filter(([at]) => at >= halfMs);
    if (first.length === 0 || second.length === 0) return null;
    const standing = mean(second);
    return Math.abs(standing - mean(first)) > spreadMs ? null : standing;
  }

  // Where the render position's lower edge stands against the offset, averaged over some ten
  // seconds while the timestamps' tops are where the offset is, a second or more after the
  // output last started afresh (a stall moves the render position with the output, and the
  // second before it is lower). A stall or a move of the output leaves that distance roughly as
  // it was (measured on PulseAudio: within a few ms, though up to 8 ms off for seconds after a
  // stall); the latency report's moves do not show in it.
  learnRenderGap(performanceMs, stood) {
    const settled = performanceMs - this.sinceMs >= 1000 && this.move === null;
    if (!settled || Math.abs(this.reportedMs - this.offsetMs) > this.moveMs / 2) return;
    const low = this.renderLow(performanceMs - 1000, Infinity, performanceMs);
    if (low === null) return;
    const gap = low - this.offsetMs;
    if (this.renderGapMs === null) this.renderGapMs = gap;
    else this.renderGapMs += (gap - this.renderGapMs) * Math.min(1, stood / 10_000);
  }

  // How far the render position's lower edge since `fromMs` stands from where the offset puts
  // it (see learnRenderGap); null before that is known.
  renderMovedSince(fromMs, performanceMs) {
    if (this.renderGapMs === null) return null;
    const low = this.renderLow(fromMs, Infinity, performanceMs);
    return low === null ? null : low - this.offsetMs - this.renderGapMs;
  }

  // The same for the last second.
  get renderMovedMs() {
    return this.lastMs === null ? null : this.renderMovedSince(this.lastMs - 1000, this.lastMs);
  }

  // Tops of the timestamps that stand `moveMs` or more away from the offset for `moveHoldMs`,
  // where the render position's lower edge moved as far from its distance to the offset (see
  // learnRenderGap) by half as much or more, say the output is heard elsewhere than the offset
  // puts it: a sound server that grows the output's buffer after it ran short, or cuts it,
  // plays every later frame that much later or earlier, and the rendering holds or runs ahead
  // by as much; and after a stall the level read from the tops may fall short of a move that
  // shows in them only later. The offset goes there in one step. The means (see standingLine)
  // show such a move only once three seconds of them stand, and the departure rule after three
  // seconds of tops: on a busy two-core machine the output moved by 6 to 22 ms every minute or
  // so, its timestamps ramping there within a second, and a guest that waited for them was
  // heard that far off for 3 to 10 s. A move of the latency report alone (see departureShared)
  // leaves the render position where it was. The render position tells no smaller move for sure
  // (see learnRenderGap), nor do the tops say how far one went (a move of 2 ms read as 4 ms): those
  // wait for the means, unless the two agree on its size (see followSmallMove). Nor is one taken
  // where the render position is not read, or before the rate is known, nor while the output
  // settles from a stall (see followStallRender): there the tops overshoot the output by 8 to
  // 15 ms for seconds, and the render position's move of 7 ms read as sharing one of 15.
  followSharedMove(performanceMs) {
    if (this.settlingFromStall(performanceMs)) {
      this.move = null;
      return;
    }
    const move = this.standingMove("move", this.moveMs, performanceMs);
    if (move === null) return;
    const { standing, renderMovedMs, sinceMs } = move;
    if (renderMovedMs * Math.sign(standing) < Math.abs(standing) / 2) return;
    this.moveOutput(standing, sinceMs, performanceMs);
  }

  // A move of the output of `departMs` to `moveMs` with no stall, its timestamps' tops standing
  // there for `moveHoldMs` where the render position's lower edge moved by `smallMoveShare`
  // times as much, goes there in one step too. Its means show it a second later and stand only
  // a few seconds on (after a stall the departure rule waits `departQuietMs`): on PulseAudio
  // moves of 4 to 6 ms, the tops and the render position stepping together within a second, were
  // followed 3 to 5 s late, a train of clicks heard that far off. The render position alone
  // tells no such move (it wanders by a ms or two, see learnRenderGap), nor do the tops alone
  // (they wander by a few ms while the output stays): the two must agree on its size.
  followSmallMove(performanceMs) {
    const move = this.standingMove("smallMove", this.departMs, performanceMs);
    if (move === null || Math.abs(move.standing) > this.moveMs) return;
    const { standing, renderMovedMs, sinceMs } = move;
    const share = (renderMovedMs * Math.sign(standing)) / Math.abs(standing);
    const [least, most] = this.smallMoveShare;
    if (share < least || share > most) return;
    this.moveOutput(standing, sinceMs, performanceMs);
  }

  // A run of the tops more than `byMs` from the offset, kept in `this[key]` (see runAway), once
  // it stands (see standsAway): { standing, renderMovedMs, sinceMs }; null before, and where the
  // render position is not read or the rate is not known.
  standingMove(key, byMs, performanceMs) {
    if (this.trustedSlope === null || this.renderGapMs === null) {
      this[key] = null;
      return null;
    }
    const run = this.runAway(this[key], byMs, performanceMs);
    this[key] = run;
    if (run === null) return null;
    const standing = this.standsAway(run, performanceMs, this.moveHoldMs, this.moveSpreadMs);
    if (standing === null || Math.abs(standing) <= byMs) return null;
    const renderMovedMs = this.renderMovedSince(run.sinceMs, performanceMs);
    return renderMovedMs === null ? null : { standing, renderMovedMs, sinceMs: run.sinceMs };
  }

  // After a stall, until its means stand again, the level read from the tops can be 10 ms and
  // more off where the output went, while the render position's lower edge shows it within a
  // second: on PulseAudio the timestamps spiked as they settled and then ramped on alone, and a
  // guest was heard 12 ms off for 8 s (the departure rule's quiet time), then 4 ms for 8 s more
  // (until the means stood), the render position standing 12 ms off the offset all along. Where
  // it stands `stallRenderMs` or more off, within twice `moveSpreadMs`, for `stallRenderHoldMs`,
  // the offset goes there; a run that has begun goes on down to `moveSpreadMs` below that (a
  // lower edge standing 6 ms off read 4.5 for 0.75 s, and the run that began again after it took
  // the move 2 s later). A stall's level can miss by less, too: one read from timestamps that
  // had dipped below the old level left a guest 7 ms off while the render position stood 6.2 to
  // 7.3 ms off the offset. Not before `stallRenderFromMs` after the stall: a second or so after
  // one, its lower edge of the last second dips by 6 to 15 ms for a second (one read taken
  // while the output was held), and one read that low stays in that edge for a second, so the
  // hold is longer. Nor once the means stand or the quiet time is over, nor after a move with no
  // stall (on a busy machine the render position fell 20 ms short of one): the other rules hold
  // from then on. Runs of the tops away from the offset that began before it moved say nothing
  // of where it went, and start again.
  followStallRender(performanceMs) {
    const since = performanceMs - (this.stalledAtMs ?? -Infinity);
    const settling =
      since >= this.stallRenderFromMs && this.settlingFromStall(performanceMs) && this.trustedSlope !== null;
    const held = this.renderStands("stallRender", settling, this.renderMovedMs, performanceMs);
    if (held === null) return;
    this.offsetMs += held;
    this.averageOfReportsMs = this.offsetMs;
    this.dropRuns();
  }

  // A move of the output with no stall whose timestamps' tops overshoot it, ramping on alone
  // past where it went for seconds, goes where the render position's lower edge stands, once
  // that has stood `stallRenderMs` or more off for `stallRenderHoldMs` while the tops ran
  // `moveMs` or more away its way (see followSharedMove's run): on PulseAudio moves of 7.5 to
  // 10 ms whose tops ran 16 to 23 ms away for seconds were taken only once they came down, 6 s
  // later, a train of clicks heard that far off; the render position stood where the output
  // went within a ms or two from a fraction of a second after the move. The tops that stand
  // within twice the render position's move are followSharedMove's.
  followOvershotMove(performanceMs) {
    const moved = this.renderMovedMs;
    const going = this.move !== null && moved !== null && Math.sign(moved) === this.move.sign;
    const held = this.renderStands("overshotMove", going, moved, performanceMs);
    if (held === null) return;
    this.moveOutput(held, this.move.sinceMs, performanceMs);
  }

  // A run of the render position `stallRenderMs` or more off where the offset puts it (`moved`,
  // see renderMovedMs), kept in `this[key]` while `going`; a run that has begun goes on down to
  // `moveSpreadMs` below that. Once it has stood within twice `moveSpreadMs` for
  // `stallRenderHoldMs`, the median of where it stood, and the run is over; else null.
  renderStands(key, going, moved, performanceMs) {
    const sign = Math.sign(moved);
    const begun = this[key]?.sign === sign;
    const fromMs = begun ? this.stallRenderMs - this.moveSpreadMs : this.stallRenderMs;
    if (!going || moved === null || Math.abs(moved) < fromMs) {
      this[key] = null;
      return null;
    }
    if (!begun) this[key] = { sign, seen: [] };
    const { seen } = this[key];
    seen.push([performanceMs, moved]);
    if (performanceMs - seen[0][0] < this.stallRenderHoldMs) return null;
    while (performanceMs - seen[1][0] >= this.stallRenderHoldMs) seen.shift();
    const values = seen.map(([, value]) => value);
    if (Math.max(...values) - Math.min(...values) > 2 * this.moveSpreadMs) return null;
    this[key] = null;
    return median(values);
  }

  // Whether the output is settling from a stall: its means do not stand yet, within the
  // departure rule's quiet time.
  settlingFromStall(performanceMs) {
    return this.anchorMs === null && performanceMs - (this.stalledAtMs ?? -Infinity) < this.departQuietMs;
  }

  // The output moved by `stepMs` with no stall from `sinceMs`: the offset goes there in one
  // step, and the rates start a new piece there.
  moveOutput(stepMs, sinceMs, performanceMs) {
    this.departures += 1;
    this.restartRates(performanceMs, sinceMs - this.rate.pointMs);
    this.offsetMs += stepMs;
    this.averageOfReportsMs = this.offsetMs;
    this.sinceMs = performanceMs;
    this.anchorHeldMs = null;
    this.dropRuns();
    this.stalledAtMs = null;
  }

  // The runs of the tops away from the offset (see runAway) start again: the offset moved, and
  // where they stood against it before says nothing of where they stand now.
  dropRuns() {
    this.departure = null;
    this.move = null;
    this.smallMove = null;
  }

  // The output started afresh (a stall, a move) from `fromMs`: both rate estimates start a new
  // piece there, as the render position steps with the output.
  restartRates(performanceMs, fromMs) {
    this.rate.restart(performanceMs, fromMs);
    this.renderRate.restart(performanceMs, fromMs);
  }

  // The rate the offset moves at, from two witnesses ({ slope, errorPpm, ready }, or null
  // before there is an estimate). The timestamps' means are smooth, but they carry the latency
  // the sound server reports, which wanders on its own: on PulseAudio by up to a ms over tens of
  // seconds in the output's first minutes, and after every stall of a busy machine it ramps by
  // 10 to 20 ms and settles over ten seconds, so that their estimate leant by 30 to 120 ppm
  // while its error bound said 13 to 30 (recorded runs, the true rate 0). The render
  // position's lower edge is rough (a second's is found within a ms or two) but carries no
  // report: the context renders what the sound card takes, at its pace. On quiet runs its
  // estimate stood up to 1.7 times its error bound off the truth (up to 18 ppm), the means'
  // within 7 ppm once settled; on a machine whose every core was busy, both strayed.
  // So the means count only where the render position's estimate is within the trust bound
  // itself and the two agree within `agreeErrors` times their joint error bound: the rate is
  // then their mean weighted by those bounds. Else it is the render position's alone, its
  // bound counted `aloneErrors` times (trusted only where it is small); where the browser does
  // not tell the render position, the means' alone.
  rateEstimate() {
    const { rate: means, renderRate: render } = this;
    const known = (estimate) => Number.isFinite(estimate.errorPpm);
    let slope;
    let errorPpm;
    if (!known(render)) {
      if (!known(means)) return null;
      ({ slope, errorPpm } = means);
    } else if (
      !known(means) ||
      render.errorPpm > this.trustErrorPpm ||
      Math.abs(means.ppm - render.ppm) > this.agreeErrors * Math.hypot(means.errorPpm, render.errorPpm)
    ) {
      slope = render.slope;
      errorPpm = this.aloneErrors * render.errorPpm;
    } else {
      const meansWeight = 1 / means.errorPpm ** 2;
      const renderWeight = 1 / render.errorPpm ** 2;
      slope = (means.slope * meansWeight + render.slope * renderWeight) / (meansWeight + renderWeight);
      errorPpm = 1 / Math.sqrt(meansWeight + renderWeight);
    }
    const spanMs = Math.max(means.spanMs, render.spanMs);
    const ready = errorPpm <= means.readyErrorPpm && spanMs >= means.readySpanMs;
    return { slope, errorPpm, ready };
  }

  // The rate's points' values as they would read at `performanceMs`, at the clocks' rate.
  carried(points, performanceMs) {
    return points.map(([at, value]) => value + this.slope * (performanceMs - at));
  }

  // Where the rate's line stands now: the median of the last three points since the output last
  // started afresh, carried at the clocks' rate, when they agree within `standMs`, or three
  // times the points' scatter where that is more (the means of a still output scatter by a
  // tenth of a ms; a ramp of the timestamps by a few tenths of a ms a second does not stand);
  // null otherwise.
  standingLine(performanceMs) {
    const { points, piece } = this.rate;
    const last = points.slice(-3);
    if (last.length < 3 || last.some(([, , p]) => p !== piece)) return null;
    const values = this.carried(last, performanceMs);
    const stand = Math.max(this.standMs, 3 * (this.rate.scatterMs ?? 0));
    if (Math.max(...values) - Math.min(...values) > stand) return null;
    return median(values);
  }

  // How far the rate's points (the timestamps' means of a second each) stepped at `sinceMs`: the
  // median of the last three after it less that of the last three before it, both carried to
  // `performanceMs` at the clocks' rate; null unless there are points on both sides.
  meansStepAcross(sinceMs, performanceMs) {
    const { points, pointMs } = this.rate;
    const lastThree = (list) => this.carried(list.slice(-3), performanceMs);
    const before = lastThree(points.filter(([at]) => at < sinceMs - pointMs));
    const after = lastThree(points.filter(([at]) => at >= sinceMs + pointMs));
    if (before.length === 0 || after.length === 0) return null;
    return median(after) - median(before);
  }

  // A stall whose timestamps have come back to where they were before it, within `riseMs`, and
  // by more than half its step, was none: the offset, its average and the rate go on from
  // before it.
  comeBack(performanceMs) {
    const stall = this.lastStall;
    if (stall === null) return;
    const since = performanceMs - stall.atMs;
    if (since > this.comeBackMs) {
      this.lastStall = null;
      return;
    }
    const beforeMs = stall.beforeMs + this.slope * since;
    const back = Math.abs(this.reportedMs - beforeMs) <= this.riseMs;
    if (!back || this.offsetMs - this.reportedMs <= stall.stepMs / 2) return;
    this.offsetMs = beforeMs;
    this.averageOfReportsMs = stall.averageOfReportsMs + this.slope * since;
    this.sinceMs = stall.sinceMs;
    this.restartRates(performanceMs, stall.atMs);
    this.departure = null;
    this.stalledAtMs = null;
    this.anchorMs = stall.anchorMs;
    this.anchorHeldMs = stall.anchorHeldMs;
    this.reportShiftMs = stall.reportShiftMs;
    this.lastStall = null;
    this.comebacks += 1;
  }

  // How much lower the window's top reads than the top of the last `topWindowMs`: the
  // timestamps are only ever late (the output is heard at the sawtooth's top), and the top each
  // period reaches varies by a step of it (a ms on PulseAudio), which a half-second window
  // reaches only now and then. Averaged over some ten seconds, never from a gap of `riseMs` or
  // more (a fall of the timestamps, not their top).
  learnTop(performanceMs) {
    if (this.risingSinceMs !== null || this.longSamples.length < 2) return;
    let top = -Infinity;
    let second = -Infinity;
    for (const [at, sampled] of this.longSamples) {
      const value = sampled + this.slope * (performanceMs - at);
      if (value > top) {
        second = top;
        top = value;
      } else if (value > second) {
        second = value;
      }
    }
    const gap = second - this.windowTopMs;
    if (gap >= 0 && gap < this.riseMs) this.topGapMs += (gap - this.topGapMs) / 500;
  }

  // How much lower the top of the last `settleMs` of timestamps reads than the top of the whole
  // window (some 0.7 ms on PulseAudio), averaged over the last ten seconds or so.
  learnShortWindow(performanceMs) {
    const recent = [];
    for (const [at, sampled] of this.samples) {
      if (at > performanceMs - this.settleMs) recent.push(sampled + this.slope * (performanceMs - at));
    }
    if (recent.length < 2) return;
    recent.sort((a, b) => b - a);
    const lower = this.windowTopMs - recent[1];
    this.shortWindowMs += (lower - this.shortWindowMs) / 500;
  }

  // How far the reports stand above the timestamps' mean, averaged over some ten seconds: the
  // rate's points are the timestamps' means of a second each, which stand still to a tenth of a
  // ms on PulseAudio where the tops of their sawtooth wander by a few ms for seconds, and this
  // puts that line where the reports are.
  learnMeanGap(stood) {
    let sum = 0;
    for (const [, sampled] of this.samples) sum += sampled;
    const gap = this.reportedMs - sum / this.samples.length;
    if (this.meanGapMs === null) this.meanGapMs = gap;
    else this.meanGapMs += (gap - this.meanGapMs) * Math.min(1, stood / 10_000);
  }

  // One timestamp: `contextSec` heard at `performanceMs`. Returns the offset now in force.
  add(contextSec, performanceMs) {
    // The same timestamp read twice counts once. The output never plays a frame of the
    // context's time again, so a timestamp that runs back further than an overshoot after a
    // stall can (tens of ms) is wrong: Chromium on PulseAudio reported 10 s back for two output
    // periods after a stall.
    if (!(contextSec > 0) || !Number.isFinite(performanceMs) || contextSec === this.lastContextSec) {
      return this.offsetMs;
    }
    if (contextSec < this.latestContextSec - this.backMs / 1000) return this.offsetMs;
    this.latestContextSec = Math.max(this.latestContextSec, contextSec);
    this.lastContextSec = contextSec;
    const sample = performanceMs - contextSec * 1000;
    const risen = this.reportedMs !== null && sample > this.reportedMs + this.riseMs;
    if (risen && this.risingSinceMs === null) {
      this.risingSinceMs = performanceMs;
      this.samples = [];
      this.longSamples = [];
      this.rises += 1;
      this.reportedBeforeRiseMs = this.reportedMs;
    }
    this.samples.push([performanceMs, sample]);
    while (this.samples.length > 2 && this.samples[0][0] < performanceMs - this.windowMs) {
      this.samples.shift();
    }
    this.longSamples.push([performanceMs, sample]);
    while (this.longSamples[0][0] < performanceMs - this.topWindowMs) this.longSamples.shift();
    if (this.risingSinceMs !== null) {
      if (performanceMs - this.risingSinceMs < this.settleMs) return this.offsetMs;
    }
    // Each timestamp as it would read now, at the clocks' rate.
    const { slope } = this;
    let top = -Infinity;
    let second = -Infinity;
    for (const [at, sampled] of this.samples) {
      const value = sampled + slope * (performanceMs - at);
      if (value > top) {
        second = top;
        top = value;
      } else if (value > second) {
        second = value;
      }
    }
    this.windowTopMs = this.samples.length > 1 ? second : top;
    this.learnTop(performanceMs);
    this.reportedMs = this.windowTopMs + this.topGapMs;
    // A new output's first timestamps may not show the sawtooth's top yet: the offset starts
    // from the top of its first whole window. After a stall it takes the settled top at once,
    // as the timestamps' ramp may run on through the stall.
    if (this.offsetMs === null) this.startedMs = performanceMs;
    // A rise that settled where the timestamps were before it came from one that stood out
    // alone: the offset goes on as it was. One that settled higher is a stall, which put the
    // output's timeline elsewhere: the rate is read afresh on the new one. Unless the render
    // position stood still across it (see addRender).
    const expectedMs =
      this.risingSinceMs === null
        ? null
        : this.reportedBeforeRiseMs + slope * (performanceMs - this.risingSinceMs);
    let stalled = expectedMs !== null && this.reportedMs > expectedMs + this.riseMs;
    const heardStepMs = stalled ? this.renderStepAcross(this.risingSinceMs, performanceMs) : null;
    if (heardStepMs !== null && heardStepMs < (this.reportedMs - expectedMs) / 2) {
      stalled = false;
      this.latencyRises += 1;
    }
    if (stalled) {
      this.restartRates(performanceMs, this.risingSinceMs);
      this.stalledAtMs = performanceMs;
    }
    const restart = stalled || performanceMs - this.startedMs < this.windowMs;
    if (restart) {
      // After a stall the top comes from `settleMs` of timestamps, which reach the sawtooth's
      // top less often than a whole window does: it is taken up by what that costs.
      // Timestamps that stood well away from the offset before the rise (a move of the latency
      // report alone, which the offset was left out of: see followSharedMove) stay that far off
      // after it: the stall moved the output by the rise alone.
      const leftMs = stalled && this.offsetMs !== null ? expectedMs - this.offsetAt(performanceMs) : 0;
      const level =
        this.reportedMs + (stalled ? this.shortWindowMs : 0) - (Math.abs(leftMs) > this.moveMs ? leftMs : 0);
      // A stall the render position moved with was one, whatever its timestamps do next.
      this.lastStall = null;
      if (stalled && this.offsetMs !== null && heardStepMs === null) {
        const beforeMs = this.offsetAt(performanceMs);
        const { averageOfReportsMs, sinceMs } = this;
        const stepMs = level - beforeMs;
        const { anchorMs, anchorHeldMs, reportShiftMs } = this;
        this.lastStall = {
          atMs: performanceMs,
          beforeMs,
          stepMs,
          averageOfReportsMs,
          sinceMs,
          anchorMs,
          anchorHeldMs,
          reportShiftMs,
        };
      }
      this.offsetMs = level;
      this.averageOfReportsMs = level;
      this.meanGapMs = null;
      if (stalled) {
        this.anchorMs = null;
        this.anchorHeldMs = null;
        this.reportShiftMs = 0;
      }
      this.sinceMs = performanceMs;
      this.dropRuns();
    } else if (performanceMs > this.lastMs) {
      this.learnShortWindow(performanceMs);
      // Each report weighs as long as it stood, against the time averaged over so far.
      const stood = performanceMs - this.lastMs;
      this.learnMeanGap(stood);
      // Not before the timestamps' means give points (some 25 s after the start): the first
      // rate that is trusted starts the offset again from their line (below).
      const estimate = this.rate.points.length > 0 ? this.rateEstimate() : null;
      this.rateErrorPpm = estimate?.errorPpm ?? Infinity;
      if (estimate !== null) {
        if (estimate.errorPpm <= this.trustErrorPpm) this.trustedSlope = estimate.slope;
        this.rateReady ||= estimate.ready;
      }
      if (this.trustedSlope !== null && !this.rated) {
        // The first rate estimate: the offset so far lagged the clocks' rate by as much as the
        // latency filter could not follow. It starts again, once, from where the newest means
        // stand, carried at that rate (the means' own estimate may be hundreds of ppm off where
        // the render position's is trusted alone), and the tops' distance above them.
        this.rated = true;
        const line = this.rate.lineAt(performanceMs, this.trustedSlope);
        if (line !== null) {
          this.offsetMs = line + this.meanGapMs;
          this.averageOfReportsMs = this.offsetMs;
          this.anchorMs = null;
          this.anchorHeldMs = null;
          this.reportShiftMs = 0;
          this.keptAnchorMs = null;
        }
      }
      const point = this.rate.lastPoint;
      // Only a rate that carries the offset away from the timestamps is stopped: one that carries
      // it toward them (while they ramp away, say) does no harm. Where their means moved alone
      // (see departureShared), from where they stand now less that move.
      const reportMs = point === null ? 0 : point[1] + this.meanGapMs - this.reportShiftMs;
      const gap = point === null ? 0 : this.offsetAt(point[0]) - reportMs;
      // Nor while the render position keeps the rate: the timestamps moved, not the output. (A
      // rate that led the offset away would show it standing off the render position too.)
      const renderMoved = this.renderMovedMs;
      const renderKeeps = renderMoved !== null && renderMoved * Math.sign(gap) > -Math.abs(gap) / 2;
      const strayed =
        Math.abs(gap) > this.strayMs &&
        Math.sign(gap) === Math.sign(this.trustedSlope ?? 0) &&
        !renderKeeps &&
        (this.anchorHeldMs === null || this.departureShared(-gap, this.anchorHeldMs, performanceMs));
      this.strays += strayed && this.slope !== 0 ? 1 : 0;
      this.slope = strayed || this.trustedSlope === null ? 0 : this.trustedSlope;
      const carried = this.slope * stood;
      this.offsetMs += carried;
      this.averageOfReportsMs += carried;
      const span = Math.min(this.averageMs, performanceMs - this.sinceMs);
      this.averageOfReportsMs += (this.reportedMs - this.averageOfReportsMs) * (stood / span);
      // Once the rate is known the offset keeps its distance from the timestamps' means, taken
      // where they first stood still after the rate was known or after a stall.
      let target = this.averageOfReportsMs;
      let line = null;
      if (this.trustedSlope !== null) {
        line = this.standingLine(performanceMs);
        if (line !== null && this.anchorMs === null) {
          // After a stall the output is heard as far above its timestamps' means as before it,
          // where the tops the stall's level came from may stand a few ms elsewhere: the offset
          // goes back to that distance once the means stand. The first time, it is the tops'
          // distance above the means now: in the first minute the means may lean by some ms
          // before they stand (PulseAudio's client library settling), and a guest that kept
          // the distance it had where the rate was first trusted stood 2.5 ms off all session.
          this.anchorMs = this.keptAnchorMs ?? this.meanGapMs;
          // Unless the means stand `departMs` or more from where that puts the offset and the
          // render position did not move with them: after a stall PulseAudio's latency report
          // alone ramps up by 10 to 25 ms and stands for seconds, and a guest that went there
          // was heard that far off until the report fell back; one 4 ms up stood for 7 s. The
          // anchor is taken from where the means stand then, as for any move of the report
          // alone. (The render position has had seconds since the stall to show a move of the
          // output, and followStallRender took one of `stallRenderMs` or more.)
          const stepMs = line + this.anchorMs - this.offsetMs;
          const renderMoved = this.renderMovedMs;
          const alone = renderMoved !== null && renderMoved * Math.sign(stepMs) < Math.abs(stepMs) / 2;
          if (Math.abs(stepMs) >= this.departMs && alone) {
            this.latencyRises += 1;
            this.reportShiftMs += stepMs;
            this.anchorMs = this.offsetMs - line;
          }
          this.offsetMs = line + this.anchorMs;
          this.averageOfReportsMs = this.offsetMs;
        }
        // A move of the latency report alone outlasts stalls (seen on PulseAudio: the timestamps
        // stood as high above the render position after the next two), so the anchor is kept
        // with it.
        if (this.anchorMs !== null) this.keptAnchorMs = this.anchorMs;
        target = line === null ? this.offsetMs : line + this.anchorMs;
      }
      const anchored = this.anchorMs !== null;
      const stepMs = target - this.offsetMs;
      if (anchored && line !== null && Math.abs(stepMs) <= this.departMs) {
        // The line's points lag the timestamps by up to three seconds: the output was where the
        // anchor puts it when the oldest of them began.
        this.anchorHeldMs = this.rate.points[this.rate.points.length - 3][0] - this.rate.pointMs;
      }
      if (anchored && Math.abs(stepMs) > this.departMs) {
        // The render position wanders by a few ms: it tells only a move of `moveMs` or more
        // from the latency report's (those seen were of 10 to 37 ms). A smaller one is the
        // output's (one of 3.5 ms taken for the report's left a guest that far off for good),
        // unless it takes back most of a move the report made alone (see reportShiftMs): a
        // report that ramped 4 ms up alone after a stall ramps back alone too.
        const undoesShift = Math.abs(this.reportShiftMs + stepMs) < Math.abs(stepMs) / 2;
        const reportAlone =
          this.anchorHeldMs !== null &&
          (Math.abs(stepMs) >= this.moveMs || undoesShift) &&
          !this.departureShared(stepMs, this.anchorHeldMs, performanceMs);
        if (!reportAlone) {
          // The output moved without a stall, and its timestamps' means stood there.
          this.departures += 1;
          this.offsetMs = target;
          this.averageOfReportsMs = target;
        } else {
          // The latency report moved alone: the output stays, and the means' new place is where
          // the anchor is taken from.
          this.latencyRises += 1;
          this.reportShiftMs += stepMs;
          this.anchorMs = this.offsetMs - line;
          target = this.offsetMs;
        }
        this.anchorHeldMs = null;
      }
      const most = ((anchored ? this.anchoredFollowMsPerSec : this.followMsPerSec) * stood) / 1000;
      this.offsetMs += Math.min(most, Math.max(-most, target - this.offsetMs));
      this.comeBack(performanceMs);
      this.learnRenderGap(performanceMs, stood);
      this.followSharedMove(performanceMs);
      this.followOvershotMove(performanceMs);
      this.followSmallMove(performanceMs);
      this.followStallRender(performanceMs);
      this.followDeparture(performanceMs);
    }
    this.risingSinceMs = null;
    this.lastMs = performanceMs;
    this.rate.add(performanceMs, sample);
    return this.offsetMs;
  }
}

export class TimedOutput {
  // `context` is the player's audio context, `destination` the node it plays into (the player's
  // volume), `timeFilter` the player's clock sync (this page's µs to the computer's µs).
  constructor(context, destination, timeFilter) {
    this.context = context;
    this.destination = destination;
    this.timeFilter = timeFilter;
    this.clock = new OutputClock();
    this.buffer = new JitterBuffer();
    this.nextFrame = null; // context frame where the next scheduled buffer starts
    this.sources = [];
    this.timer = setInterval(() => this.tick(), TICK_MS);
    // Past the player's volume, so that a muted guest keeps its output too.
    this.keepAwake = context.createConstantSource();
    this.keepAwake.offset.value = KEEP_AWAKE_LEVEL;
    this.keepAwake.connect(context.destination);
    this.keepAwake.start();
    this.restarts = 0;
    // For a test that finds the guest early or late: every quarter second (and at every rise,
    // jump and restart) the output clock's offset, what the timestamps said (their top, and the
    // newest second's mean) and where the output had rendered to, the clock sync's offset (µs),
    // the jitter buffer's distance from the timeline, the offset's distance from the means (its
    // anchor) and whether a rate estimate is trusted, the last minute.
    this.history = [];
  }

  note() {
    const { clock, buffer } = this;
    const now = performance.now();
    const last = this.history[this.history.length - 1];
    const marks = clock.rises + buffer.jumps + this.restarts;
    if (last !== undefined && now - last.at < HISTORY_EVERY_MS && last.marks === marks) return;
    const round = (value, places) => (value === null ? null : Number(value.toFixed(places)));
    this.history.push({
      at: Math.round(now),
      offsetMs: round(clock.offsetMs, 2),
      reportedMs: round(clock.reportedMs, 2),
      syncUs: Math.round(this.timeFilter.offset),
      errorFrames: Math.round(buffer.lastErrorFrames),
      ratePpm: round(clock.rate.ppm, 1),
      renderRatePpm: round(clock.renderRate.ppm, 1),
      renderedMs: round(clock.renderedOffsetMs, 2),
      renderMovedMs: round(clock.renderMovedMs, 2),
      meanMs: round(clock.rate.points[clock.rate.points.length - 1]?.[1] ?? null, 2),
      anchorMs: round(clock.anchorMs, 2),
      trusted: clock.trustedSlope !== null,
      marks,
    });
    if (this.history.length > HISTORY_LENGTH) this.history.shift();
  }

  // A decoded chunk of the player library: { serverTimeUs, samples: [left, right?] }.
  push(chunk) {
    const [left, right = left] = chunk.samples;
    if (left) this.buffer.push(chunk.serverTimeUs, left, right);
    this.tick();
  }

  // The stream ended or starts afresh: nothing more of it is played.
  clear() {
    this.buffer.clear();
    this.stopScheduled();
  }

  close() {
    clearInterval(this.timer);
    this.keepAwake.stop();
    this.keepAwake.disconnect();
    this.clear();
  }

  stopScheduled() {
    const now = this.context.currentTime;
    for (const { source, startSec } of this.sources) {
      if (startSec > now) {
        try {
          source.stop();
        } catch {
          // already stopped
        }
      }
    }
    this.sources = [];
    this.nextFrame = null;
  }

  tick() {
    const { context } = this;
    if (context.state !== "running" || !this.timeFilter.is_synchronized) return;
    this.updateClock();
    this.note();
    if (this.clock.offsetMs === null || this.buffer.chunks.length === 0) return;
    const rate = context.sampleRate;
    const now = context.currentTime;
    this.sources = this.sources.filter((s) => s.endSec > now);
    if (this.nextFrame === null || this.nextFrame / rate < now + START_ROOM_SEC / 2) {
      // Nothing scheduled, or the page fell behind the output: start a new run with room to
      // spare. The buffer reads on at the new place (a jump if the gap is over 10 ms).
      if (this.nextFrame !== null) this.restarts += 1;
      this.nextFrame = Math.ceil((now + START_ROOM_SEC) * rate);
    }
    while (this.nextFrame / rate < now + AHEAD_SEC) this.scheduleBuffer(rate);
  }

  scheduleBuffer(rate) {
    const audio = this.context.createBuffer(2, BUFFER_FRAMES, rate);
    const left = audio.getChannelData(0);
    const right = audio.getChannelData(1);
    const streamRate = this.streamRate();
    for (let q = 0; q < QUANTA_PER_BUFFER; ++q) {
      const from = q * QUANTUM_FRAMES;
      const heardSec = (this.nextFrame + from) / rate;
      this.buffer.read(
        left.subarray(from, from + QUANTUM_FRAMES),
        right.subarray(from, from + QUANTUM_FRAMES),
        QUANTUM_FRAMES,
        this.stampHeardAt(heardSec) - CLIENT_HEADROOM_US,
        streamRate,
      );
    }
    const source = this.context.createBufferSource();
    source.buffer = audio;
    source.connect(this.destination);
    const startSec = this.nextFrame / rate;
    source.start(startSec);
    this.sources.push({ source, startSec, endSec: startSec + BUFFER_FRAMES / rate });
    this.nextFrame += BUFFER_FRAMES;
  }

  // The computer's clock (µs) at the moment the context's time `contextSec` is heard.
  stampHeardAt(contextSec) {
    const contextMs = contextSec * 1000;
    const heardMs = contextMs + this.clock.offsetAt(contextMs + this.clock.offsetMs);
    return this.timeFilter.computeServerTime(heardMs * 1000);
  }

  // The stream's frames played per frame of the output: the output's clock against the page's
  // (the rate estimate), times the page's clock against the computer's (the clock sync's drift,
  // read over a second so that its rounding to µs does not count).
  streamRate() {
    const nowUs = performance.now() * 1000;
    const { timeFilter } = this;
    const syncRate =
      (timeFilter.computeServerTime(nowUs + 1e6) - timeFilter.computeServerTime(nowUs)) / 1e6;
    return syncRate / (1 - this.clock.slope);
  }

  updateClock() {
    const { context } = this;
    if (typeof context.getOutputTimestamp === "function") {
      // The context's time stands still between the output's callbacks: read the same before
      // and after, it is what had been rendered by the timestamp's moment, the last callback's.
      const renderedSec = context.currentTime;
      const stamp = context.getOutputTimestamp();
      // A timestamp older than a few output buffers belongs to an output that is not running.
      const readMs = performance.now();
      if (readMs - stamp.performanceTime < 250) {
        if (context.currentTime === renderedSec) this.clock.addRender(renderedSec, stamp.performanceTime, readMs);
        this.clock.add(stamp.contextTime, stamp.performanceTime);
      }
      return;
    }
    // A browser without output timestamps: what is rendered now is heard after the context's
    // latencies (coarser, by up to one output buffer).
    const latencySec = (context.baseLatency ?? 0) + (context.outputLatency ?? 0);
    this.clock.add(context.currentTime, performance.now() + latencySec * 1000);
  }

  get info() {
    return {
      offsetMs: this.clock.offsetMs,
      reportedMs: this.clock.reportedMs,
      syncOffsetUs: this.timeFilter.offset,
      rises: this.clock.rises,
      jumps: this.buffer.jumps,
      slewedFrames: this.buffer.slewedFrames,
      errorFrames: this.buffer.lastErrorFrames,
      restarts: this.restarts,
      // The rate the output is played at: the estimate it trusts, null before it has one.
      ratePpm: this.clock.trustedSlope === null ? null : Number((this.clock.trustedSlope * 1e6).toFixed(1)),
      rateErrorPpm: Number(this.clock.rateErrorPpm.toFixed(1)),
      rateReady: this.clock.rateReady,
      departures: this.clock.departures,
      comebacks: this.clock.comebacks,
      latencyRises: this.clock.latencyRises,
    };
  }
}
