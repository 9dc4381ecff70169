import assert from "node:assert/strict";
import { test } from "node:test";

import { RateEstimator } from "../src/rate-estimator.js";
import { OutputClock } from "../src/timed-output.js";

// The same pseudo-random numbers on every run.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Output timestamps as a browser on a sound server gives them, read by the page's 20 ms timer:
// the output is heard at `top` ms (page time less context time) moving at `ppm`; each read lands
// anywhere in the sawtooth of its 512-frame output buffer (10.7 ms deep) and up to 4 ms late;
// one read in 200 stands out alone by 8 ms; for 3 s after the start the timestamps ramp up by
// 5 ms a second and snap back, and once more at `rampAtMs` by 4 ms a second for 2.5 s.
// `steps` are stalls: [atMs, ms] moves every later frame that much later. Yields
// [contextSec, performanceMs, trueOffsetMs].
function* timestamps({ ppm, fromMs = 1000, toMs, top = 250, seed = 1, rampAtMs = 50_000, steps = [] }) {
  const next = random(seed);
  const periodMs = (512 / 48000) * 1000;
  let lastContextSec = 0;
  for (let t = fromMs; t < toMs; t += 20) {
    const at = t + next() * 4;
    let heard = top + (ppm * (at - fromMs)) / 1e6;
    for (const [stepAt, ms] of steps) if (at >= stepAt) heard += ms;
    let reported = heard - (at % periodMs);
    if (at - fromMs < 3000) reported += ((at - fromMs) * 5) / 1000;
    if (at >= rampAtMs && at < rampAtMs + 2500) reported += ((at - rampAtMs) * 4) / 1000;
    if (next() < 1 / 200) reported += 8;
    const contextSec = (at - reported) / 1000;
    // The context's time never runs back.
    if (contextSec <= lastContextSec) continue;
    lastContextSec = contextSec;
    yield [contextSec, at, heard];
  }
}

const PPMS = [-1000, -275, 0, 275, 1000];

// A latency report that moves alone: from `atMs` it runs `ms` up over `upMs`, stands there for
// `standMs` and comes back over `downMs`.
function reportMove({ atMs, ms, upMs, standMs, downMs }) {
  return (t) => {
    const since = t - atMs;
    if (since < 0 || since >= upMs + standMs + downMs) return 0;
    if (since < upMs) return (ms * since) / upMs;
    return since < upMs + standMs ? ms : ms * (1 - (since - upMs - standMs) / downMs);
  };
}

// The value at `ms` of the line through `points` ([ms, value], in order of ms), held beyond them.
function along(points, ms) {
  for (let i = 1; i < points.length; ++i) {
    const [fromMs, from] = points[i - 1];
    const [toMs, to] = points[i];
    if (ms < toMs) return from + ((to - from) * (ms - fromMs)) / (toMs - fromMs);
  }
  return points[points.length - 1][1];
}

// The output clock's rate estimate after `stamps`, and when it was first ready.
function estimate(stamps) {
  const clock = new OutputClock();
  let readyAtMs = null;
  for (const [contextSec, performanceMs] of stamps) {
    clock.add(contextSec, performanceMs);
    if (clock.rate.ready && readyAtMs === null) readyAtMs = performanceMs;
  }
  return { rate: clock.rate, readyAtMs };
}

test("the rate of the output's clock is read from rough timestamps within 5 ppm", () => {
  // The first 25 s give no points, and reads that land anywhere in the sawtooth (rougher than
  // the real ones, whose means of a second scatter by a tenth of a ms) take a while longer.
  for (const ppm of PPMS) {
    for (const seed of [1, 2, 3]) {
      const { rate, readyAtMs } = estimate(timestamps({ ppm, toMs: 150_000, seed }));
      assert.ok(readyAtMs !== null && readyAtMs <= 85_000, `${ppm} ppm: ready at ${readyAtMs}`);
      assert.ok(Math.abs(rate.ppm - ppm) <= 5, `${ppm} ppm (seed ${seed}): read ${rate.ppm.toFixed(1)}`);
    }
  }
});

test("a stall does not bend the rate: points on either side of it are never paired", () => {
  // One stall, and an output held still every 30 s (a busy machine).
  const often = Array.from({ length: 4 }, (_, k) => [12_000 + 30_000 * k, 20 + 5 * (k % 3)]);
  for (const [name, steps] of [["one stall", [[70_000, 40]]], ["a stall every 30 s", often]]) {
    for (const ppm of [-275, 275]) {
      const { rate, readyAtMs } = estimate(timestamps({ ppm, toMs: 110_000, steps, rampAtMs: 0 }));
      assert.ok(readyAtMs !== null, `${name}, ${ppm} ppm: never ready`);
      assert.ok(rate.piece >= steps.length, `${name}: ${rate.piece} pieces`);
      assert.ok(Math.abs(rate.ppm - ppm) <= 5, `${name}, ${ppm} ppm: read ${rate.ppm.toFixed(1)}`);
    }
  }
});

test("a first rough estimate comes seconds after the start's quiet time, an absurd one held at 2,000 ppm", () => {
  const rate = new RateEstimator();
  for (let t = 1000; t < 40_000; t += 20) {
    rate.add(t, 250 + 0.0025 * t);
    if (t < 26_000) assert.equal(rate.rough, false, `${t}`);
  }
  assert.ok(rate.rough && !rate.ready);
  assert.equal(rate.ppm, 2000);
});

// The least-squares slope of y over x.
function slope(points) {
  const n = points.length;
  const mx = points.reduce((s, [x]) => s + x, 0) / n;
  const my = points.reduce((s, [, y]) => s + y, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (const [x, y] of points) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) * (x - mx);
  }
  return sxy / sxx;
}

// The slope of y over x with a level of its own for each group of points.
function slopeWithin(groups) {
  let sxy = 0;
  let sxx = 0;
  for (const points of groups) {
    const n = points.length;
    const mx = points.reduce((s, [x]) => s + x, 0) / n;
    const my = points.reduce((s, [, y]) => s + y, 0) / n;
    for (const [x, y] of points) {
      sxy += (x - mx) * (y - my);
      sxx += (x - mx) * (x - mx);
    }
  }
  return sxy / sxx;
}

test("the output clock keeps on the output's timeline with no standing drift, a stall included", () => {
  for (const ppm of PPMS) {
    const clock = new OutputClock();
    const errors = [];
    const steps = [[100_000, 35]];
    for (const [contextSec, performanceMs, heard] of timestamps({ ppm, toMs: 240_000, steps })) {
      const offset = clock.add(contextSec, performanceMs);
      // The top of the sawtooth is where the output is heard.
      if (performanceMs >= 60_000) errors.push([performanceMs / 1000, offset - heard]);
    }
    // The drift between stalls: after one the offset starts again from the settled timestamps,
    // a few tenths of a ms from where it was, which is no drift.
    const before = errors.filter(([s]) => s < 100);
    const after = errors.filter(([s]) => s > 105);
    const driftUsPerSec = slopeWithin([before, after]) * 1000;
    // Each level is held as it was taken: before the stall where the rate was first known,
    // which at ±1,000 ppm the latency filter reached within 3 ms (it follows a quarter of a ms
    // a second), after it from the settled timestamps of 200 ms, whose top is rougher.
    const worst = Math.max(...errors.filter(([s]) => s < 100 || s > 105).map(([, e]) => Math.abs(e)));
    assert.ok(Math.abs(driftUsPerSec) <= 3, `${ppm} ppm: drifts ${driftUsPerSec.toFixed(2)} µs/s`);
    const bound = Math.abs(ppm) < 1000 ? 1.5 : 3;
    assert.ok(worst <= bound, `${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
    // Nor is it off on the whole after the stall, where it holds the level the settled
    // timestamps gave: the short window's top is taken up by what it costs (without that,
    // 1.5 ms late for as long as the output runs on).
    const mean = (list) => list.reduce((sum, [, e]) => sum + e, 0) / list.length;
    const settled = mean(errors.filter(([s]) => s > 100.5 && s < 130));
    assert.ok(Math.abs(settled) <= 1.25, `${ppm} ppm: ${settled.toFixed(2)} ms off after the stall`);
  }
});

test("an estimate that leads the offset away from the timestamps is left aside", () => {
  const clock = new OutputClock();
  for (const [contextSec, performanceMs] of timestamps({ ppm: 0, toMs: 50_000 })) {
    clock.add(contextSec, performanceMs);
  }
  // An estimate off by 1,000 ppm, held for a minute (the rate is not read afresh here).
  clock.rate.estimate = () => {};
  clock.rate.slope = 0.001;
  let worst = 0;
  for (const [contextSec, performanceMs, heard] of timestamps({ ppm: 0, toMs: 110_000, seed: 4 })) {
    if (performanceMs < 50_000) continue;
    worst = Math.max(worst, Math.abs(clock.add(contextSec, performanceMs) - heard));
  }
  // The guard's 4 ms, what the bad estimate moves the offset before the newest second's mean
  // shows it, the timestamps' own roughness, a timestamp read as a stall, whose level the short
  // window's cost takes up by a ms, and the sawtooth's top read at the bad rate, by another.
  assert.ok(worst <= 12, `${worst.toFixed(2)} ms off`);
  assert.ok(clock.strays > 0);
});

test("timestamps that settle elsewhere and stay, with no ramp, move the offset there at once", () => {
  // A sound server that shortens the output's buffer: every frame from 80 s on is heard 18 ms
  // earlier. Following at a quarter of a ms a second would take over a minute.
  for (const ppm of [-275, 275]) {
    const clock = new OutputClock();
    let worst = 0;
    const steps = [[80_000, -18]];
    for (const [contextSec, performanceMs, heard] of timestamps({ ppm, toMs: 150_000, steps })) {
      const offset = clock.add(contextSec, performanceMs);
      if (performanceMs >= 84_000) worst = Math.max(worst, Math.abs(offset - heard));
    }
    assert.ok(worst <= 1.5, `${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
    assert.equal(clock.departures, 1);
    assert.ok(Math.abs(clock.rate.ppm - ppm) <= 5, `${ppm} ppm: read ${clock.rate.ppm.toFixed(1)}`);
  }
});

test("timestamps that settle the same way after every stall do not read as a rate", () => {
  // A minute undisturbed, then a stall every 12 s, after each of which the timestamps stand
  // 6 ms high and come down over 10 s: pieces of a few seconds that all slope the same way.
  const next = random(6);
  const periodMs = (512 / 48000) * 1000;
  for (const ppm of [-275, 275]) {
    const rate = new OutputClock().rate;
    let heardShift = 0;
    let stallAt = 60_000;
    for (let t = 1000; t < 180_000; t += 20) {
      if (t >= stallAt) {
        heardShift += 30;
        stallAt += 12_000;
        rate.restart(t);
      }
      const since = t - (stallAt - 12_000);
      const settling = t >= 60_000 && since < 10_000 ? 6 * (1 - since / 10_000) : 0;
      const heard = 250 + heardShift + (ppm * (t - 1000)) / 1e6;
      rate.add(t + next() * 4, heard - (t % periodMs) * 0.1 + settling);
    }
    assert.ok(Math.abs(rate.ppm - ppm) <= 10, `${ppm} ppm: read ${rate.ppm.toFixed(1)}`);
  }
});

// Where the output had rendered to at a callback due at `callbackMs` (page time), its output
// heard at `heardMs` (page time less context time) then, 40 ms after it was rendered, as Chromium
// on PulseAudio tells it: the context's time read between bursts of rendering lies anywhere in
// a band 20 ms wide, a callback is up to a ms late and one in fifty up to 20 ms. A page that
// was held reads a timestamp `staleMs` old beside the context's time now. Returns
// [contextSec, performanceMs, readMs] for OutputClock.addRender.
function renderPosition(next, callbackMs, heardMs, staleMs = 0) {
  const late = next() < 1 / 50 ? next() * 20 : next();
  const readMs = callbackMs + late;
  return [(callbackMs - heardMs + 40 + next() * 20) / 1000, readMs - staleMs, readMs];
}

// The output clock fed the `timestamps` of `stamps` and, every 10 ms between them, the render
// position: the timestamps' latency report `reportedMs(performanceMs)` ms above the truth (a
// report that moved alone), the render position read `renderLowMs(callbackMs)` ms low and
// `staleMs(callbackMs)` ms old. Yields [performanceMs, offsetMs, heardMs] after each timestamp.
function* played(clock, { seed, reportedMs = () => 0, renderLowMs = () => 0, staleMs = () => 0, ...stamps }) {
  const next = random(seed);
  let callbackMs = 1000;
  for (const [contextSec, performanceMs, heard] of timestamps(stamps)) {
    const offset = clock.add(contextSec - reportedMs(performanceMs) / 1000, performanceMs);
    for (; callbackMs <= performanceMs; callbackMs += 10) {
      const renderedMs = heard - renderLowMs(callbackMs);
      clock.addRender(...renderPosition(next, callbackMs, renderedMs, staleMs(callbackMs)));
    }
    yield [performanceMs, offset, heard];
  }
}

test("a rise of the timestamps that the render position does not share is no stall", () => {
  // At 60 s the timestamps alone rise by 12 ms, and from 61 s come back down over 5 s (as
  // PulseAudio's did, with no stall: the recording showed the output where it was), too slowly
  // for a stall to be taken back; at 90 s the output stalls for 35 ms, and the render position
  // moves with it.
  const bumpAt = (ms) => {
    if (ms < 60_000 || ms >= 65_000) return 0;
    return ms < 61_000 ? 12 : 6 * (1 - (ms - 61_000) / 4000);
  };
  const clock = new OutputClock();
  let worst = 0;
  const run = { seed: 9, ppm: 0, toMs: 110_000, steps: [[90_000, 35]], reportedMs: bumpAt };
  for (const [performanceMs, offset, heard] of played(clock, run)) {
    if (performanceMs > 55_000 && (performanceMs < 90_000 || performanceMs > 91_000)) {
      worst = Math.max(worst, Math.abs(offset - heard));
    }
  }
  assert.equal(clock.latencyRises, 1);
  assert.ok(clock.rate.piece >= 1, "the stall was not taken");
  assert.ok(worst <= 2, `${worst.toFixed(2)} ms off the output`);
});

test("means that move and stand elsewhere are followed only where the render position moves too", () => {
  // From 100 s the output's buffer is cut short by 18 ms (every later frame heard earlier, the
  // rendering running ahead by as much), or the latency report alone ramps up by 35 ms over 8 s,
  // stands there for 30 s and ramps back (seen on a busy machine; the recording showed the
  // output where it was).
  const lie = reportMove({ atMs: 100_000, ms: 35, upMs: 8000, standMs: 30_000, downMs: 8000 });
  // Or the output moves 4 ms later while the render position's band wanders 3 ms lower (it
  // wanders by a few ms on PulseAudio): a move that small it cannot tell from the latency
  // report's.
  const readLow = (ms) => (ms >= 101_000 && ms < 106_000 ? 3 : 0);
  const cases = [
    { name: "a cut buffer", steps: [[100_000, -18]], reported: () => 0, departures: 1 },
    { name: "a report that ramps alone", steps: [], reported: lie, departures: 0 },
    { name: "a small move", steps: [[100_000, 4]], reported: () => 0, departures: 1, renderLow: readLow },
  ];
  for (const { name, steps, reported, departures, renderLow = () => 0 } of cases) {
    for (const ppm of PPMS) {
      const clock = new OutputClock();
      let worst = 0;
      const run = { seed: 13, ppm, toMs: 170_000, steps, reportedMs: reported, renderLowMs: renderLow };
      for (const [performanceMs, offset, heard] of played(clock, run)) {
        if (performanceMs >= 90_000 && (performanceMs < 100_000 || performanceMs >= 105_000)) {
          worst = Math.max(worst, Math.abs(offset - heard));
        }
      }
      assert.equal(clock.departures, departures, `${name}, ${ppm} ppm`);
      assert.ok(worst <= 2, `${name}, ${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
    }
  }
});

test("a move of the output with no stall is heard within 5 ms of it after two seconds", () => {
  // At 100 s every later frame is heard 13 ms later, or 12 ms earlier (a sound server that grew
  // the output's buffer after it ran short, or cut it), the rendering holding or running ahead
  // by as much, while the timestamps ramp there over a second (part of such a ramp may read as
  // a stall); or the latency report alone does that and stands 10 s, then ramps back.
  const ramped = (stepMs) => (ms) => {
    const since = ms - 100_000;
    return since >= 0 && since < 1000 ? stepMs * (1 - since / 1000) : 0;
  };
  const alone = reportMove({ atMs: 100_000, ms: -10, upMs: 1000, standMs: 10_000, downMs: 1000 });
  // Or the output stalls for 13 ms, and 600 ms on its timestamps fall back to where they were
  // and creep up over 12 s (seen on PulseAudio; the recording showed the output 13 ms later
  // from the stall on).
  const fallsBack = (ms) => {
    const since = ms - 100_600;
    return since >= 0 ? 13 * Math.max(0, 1 - since / 12_000) : 0;
  };
  const heldBefore = (ms) => (ms >= 95_000 && ms < 97_000 ? 70 : 0);
  const cases = [
    { name: "a grown buffer", steps: [[100_000, 13]], lie: ramped(13) },
    { name: "a cut buffer", steps: [[100_000, -12]], lie: ramped(-12) },
    { name: "a report that moves alone", steps: [], lie: alone },
    { name: "a stall whose timestamps fall back", steps: [[100_000, 13]], lie: fallsBack },
    // Or the page is held shortly before the cut, and reads timestamps 70 ms old for two
    // seconds (seen on PulseAudio every few runs, with no stall).
    { name: "a cut buffer after a held page", steps: [[100_000, -12]], lie: ramped(-12), stale: heldBefore },
  ];
  for (const { name, steps, lie, stale = () => 0 } of cases) {
    for (const ppm of PPMS) {
      const clock = new OutputClock();
      let worst = 0;
      let settledWorst = 0;
      const run = { seed: 17, ppm, toMs: 130_000, steps, reportedMs: (ms) => -lie(ms), staleMs: stale };
      for (const [performanceMs, offset, heard] of played(clock, run)) {
        const error = Math.abs(offset - heard);
        if (performanceMs >= 90_000 && (performanceMs < 100_000 || performanceMs >= 102_000)) {
          worst = Math.max(worst, error);
        }
        if (performanceMs >= 90_000 && (performanceMs < 100_000 || performanceMs >= 110_000)) {
          settledWorst = Math.max(settledWorst, error);
        }
      }
      assert.ok(worst <= 5, `${name}, ${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
      // Once the timestamps' means stand, from them.
      assert.ok(settledWorst <= 2, `${name}, ${ppm} ppm: ${settledWorst.toFixed(2)} ms off once settled`);
    }
  }
});

test("a small move of the output that the render position shares is heard within 1.5 ms after two seconds", () => {
  // Every later frame heard 5 ms later or earlier, the timestamps and the render position
  // stepping with it at once (seen on PulseAudio, the means standing only seconds later); or
  // 6 ms later three seconds after a stall of 25 ms (where the departure rule is still quiet).
  // A guest that waited for the means was heard that far off for 3 to 5 s.
  const cases = [
    { name: "5 ms later", steps: [[100_000, 5]] },
    { name: "5 ms earlier", steps: [[100_000, -5]] },
    { name: "6 ms later after a stall", steps: [[97_000, 25], [100_000, 6]] },
  ];
  for (const { name, steps } of cases) {
    for (const ppm of PPMS) {
      let worst = 0;
      for (const [performanceMs, offset, heard] of played(new OutputClock(), { seed: 29, ppm, toMs: 130_000, steps })) {
        const settling = steps.some(([at]) => performanceMs >= at && performanceMs < at + 2000);
        if (performanceMs >= 90_000 && !settling) worst = Math.max(worst, Math.abs(offset - heard));
      }
      assert.ok(worst <= 1.5, `${name}, ${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
    }
  }
});

test("a move of the output with no stall whose timestamps overshoot it goes where the render position stands", () => {
  // At 100 s every later frame is heard 7.5 ms later, the rendering holding by as much; the
  // timestamps' tops creep a few ms toward it over a second, then ramp alone 15.5 ms past it by
  // 3 s and fall back over the next 5 s, while the render position's lower edge reads 1.5 ms
  // short of it until 2.7 s and 0.7 ms beyond it after (seen on PulseAudio: a guest heard 7.8 ms
  // off for 7 s, the move taken only once the tops came down). Or 10 ms later, the tops standing
  // twice as far for 3.5 s; or 9 ms earlier, the tops standing 8 ms below it.
  const cases = [
    {
      name: "7.5 ms later, tops ramping past it",
      stepMs: 7.5,
      tops: [[0, -7.5], [1200, -4], [3000, 15.5], [6000, 1.5], [8000, 0]],
      lowMs: 1.5,
    },
    {
      name: "10 ms later, tops standing twice as far",
      stepMs: 10,
      tops: [[0, -10], [1200, -6], [2500, 10], [6000, 10], [9000, 0]],
      lowMs: 0.5,
    },
    {
      name: "9 ms earlier, tops standing below it",
      stepMs: -9,
      tops: [[0, 9], [1200, 5], [2500, -8], [6000, -8], [9000, 0]],
      lowMs: -0.5,
    },
  ];
  for (const { name, stepMs, tops, lowMs } of cases) {
    for (const ppm of PPMS) {
      const clock = new OutputClock();
      let worst = 0;
      const run = {
        seed: 43,
        ppm,
        toMs: 130_000,
        steps: [[100_000, stepMs]],
        reportedMs: (ms) => (ms < 100_000 ? 0 : along(tops, ms - 100_000)),
        renderLowMs: (ms) => (ms < 100_000 || ms >= 110_000 ? 0 : ms < 102_700 ? lowMs : -0.7 * Math.sign(stepMs)),
      };
      for (const [performanceMs, offset, heard] of played(clock, run)) {
        if (performanceMs >= 90_000 && (performanceMs < 100_000 || performanceMs >= 104_000)) {
          worst = Math.max(worst, Math.abs(offset - heard));
        }
      }
      assert.equal(clock.stalledAtMs, null, `${name}, ${ppm} ppm: taken for a stall`);
      // The render position's median over its hold, 1.5 ms short in the first case, until the
      // means stand.
      assert.ok(worst <= 2.5, `${name}, ${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
    }
  }
});

test("after a stall, a latency report that rises alone and stands for seconds is not followed", () => {
  // At 100 s the output stalls for 25 ms; from 102 s its latency report alone ramps up by 24 ms
  // over 3 s, stands there for 4 s and falls back over 5 s, the render position showing the
  // output where the stall put it (seen on PulseAudio: a guest that followed was heard 24 ms
  // off, then 13 ms, for ten seconds).
  const alone = reportMove({ atMs: 102_000, ms: 24, upMs: 3000, standMs: 4000, downMs: 5000 });
  for (const ppm of PPMS) {
    const clock = new OutputClock();
    let worst = 0;
    const run = { seed: 37, ppm, toMs: 130_000, steps: [[100_000, 25]], reportedMs: alone };
    for (const [performanceMs, offset, heard] of played(clock, run)) {
      if (performanceMs >= 101_000) worst = Math.max(worst, Math.abs(offset - heard));
    }
    assert.equal(clock.departures, 0, `${ppm} ppm`);
    assert.ok(worst <= 3, `${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
  }
});

test("after a stall whose level misses where the output went, the render position sets it", () => {
  // At 100 s the output stalls for 33 ms. Its timestamps spike 12 ms higher as they settle,
  // then ramp alone up by 18 ms over 3 s and fall back over 5 s, while the render position shows
  // the output where the stall put it (seen on PulseAudio: the guest was heard 12 ms off for 8 s,
  // then 4 ms off for 8 s more).
  const overshoots = (since) => {
    if (since < 0 || since >= 8400) return 0;
    if (since < 400) return 12;
    if (since < 3400) return (18 * (since - 400)) / 3000;
    return 18 * (1 - (since - 3400) / 5000);
  };
  // Or a second before 100 s the timestamps dip 6.6 ms below the output; at 100 s it stalls for
  // 7 ms, and its timestamps settle as low, so the stall's level moves the offset by a few
  // tenths of a ms. Then the tops alone overshoot 15 ms past the output, stand 8 ms past it for
  // 2.5 s and 4 ms past it for 7 s (where the means stand), and ramp back over 4 s (seen on
  // PulseAudio: a guest was heard 7 ms off for 5 s, then 2.6 ms beyond the output until the
  // next stall).
  const fallsShort = (since) => {
    if (since < -1000 || since >= 16_000) return 0;
    if (since < 750) return -6.7;
    if (since < 1500) return -6.7 + (21.7 * (since - 750)) / 750;
    if (since < 2000) return 15;
    if (since < 4500) return 8;
    if (since < 5000) return 2;
    return since < 12_000 ? 4 : 4 * (1 - (since - 12_000) / 4000);
  };
  // Or at 100 s the output stalls for 37 ms and its timestamps settle 6.2 ms short of it for
  // 0.9 s, then ramp alone 11 ms past it, stand 7 ms past it and fall back by 8 s, while the
  // render position's lower edge, standing where the output went, reads 1 ms lower from 2 s
  // after the stall and 1.8 ms lower from 3 s to 3.8 s (seen on PulseAudio: it read 6.1, 5.2,
  // 4.5 and 6.7 ms off the offset, and a guest was heard 6 ms off for 6 s).
  const settlesShort = (since) => {
    if (since < 0 || since >= 8000) return 0;
    if (since < 900) return -6.2;
    if (since < 3300) return -6.2 + (17.2 * (since - 900)) / 2400;
    if (since < 3800) return 11 - (4 * (since - 3300)) / 500;
    return since < 6500 ? 7 : 7 * (1 - (since - 6500) / 1500);
  };
  const wandersLow = (since) => {
    if (since < 2000 || since >= 3800) return 0;
    return since < 3000 ? 1 : 1.8;
  };
  const cases = [
    { name: "timestamps that overshoot and ramp on alone", stallMs: 33, lie: overshoots, bound: 2.5 },
    { name: "a level that falls short of a small stall", stallMs: 7, lie: fallsShort, bound: 1.5 },
    // The render position's run holds the 1.8 ms it read low, until the means stand.
    {
      name: "a render position that wanders as it settles",
      stallMs: 37,
      lie: settlesShort,
      low: wandersLow,
      bound: 2,
    },
  ];
  for (const { name, stallMs, lie, low = () => 0, bound } of cases) {
    for (const ppm of PPMS) {
      let worst = 0;
      const run = {
        seed: 41,
        ppm,
        toMs: 130_000,
        steps: [[100_000, stallMs]],
        reportedMs: (ms) => lie(ms - 100_000),
        renderLowMs: (ms) => low(ms - 100_000),
      };
      for (const [performanceMs, offset, heard] of played(new OutputClock(), run)) {
        if (performanceMs >= 104_000) worst = Math.max(worst, Math.abs(offset - heard));
      }
      assert.ok(worst <= bound, `${name}, ${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
    }
  }
});

test("a stall on top of a latency report that moved alone moves the output by the stall", () => {
  // From 100 s the latency report alone ramps up by 30 ms over 8 s and stays (the render
  // position where it was); at 120 s the output stalls for 20 ms, its timestamps rising by as
  // much on top of the report's move (seen on PulseAudio: the guest taken 32 ms off).
  const alone = (ms) => -30 * Math.min(1, Math.max(0, ms - 100_000) / 8000);
  for (const ppm of PPMS) {
    let worst = 0;
    const run = { seed: 19, ppm, toMs: 140_000, steps: [[120_000, 20]], reportedMs: (ms) => -alone(ms) };
    for (const [performanceMs, offset, heard] of played(new OutputClock(), run)) {
      if (performanceMs >= 121_000) worst = Math.max(worst, Math.abs(offset - heard));
    }
    // The stall's level is read from 200 ms of timestamps, within 3 ms at ±1,000 ppm (as in the
    // first stall test), and the means put it right only later.
    assert.ok(worst <= 3.5, `${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
  }
});

test("after a stall, tops that stand above the offset while the means fall never move it down", () => {
  // At 100 s the output stalls for 25 ms. The stall's level, read from the first 200 ms of
  // timestamps, falls 3 ms short of it; then the tops rise and stand 2.5 ms above the output,
  // while the means, starting 2.5 ms below the tops, fall for 8 s to where they stood against
  // the output before the stall: the sawtooth deepens (seen on PulseAudio, where the guest was
  // stepped 2.5 ms the wrong way and stayed 5.8 ms off until the means stood). Read by a 20 ms
  // timer, as the page does, whose reads walk evenly through the sawtooth: the means of a
  // second scatter by a few hundredths of a ms.
  const stallMs = 100_000;
  const periodMs = (512 / 48000) * 1000;
  const topAt = (since) => (since < 500 ? -3 : -3 + 5.5 * Math.min(1, (since - 500) / 1000));
  const meanAt = (since) => {
    if (since < 500) return -3 - periodMs / 2;
    if (since < 2000) return -3 - periodMs / 2 + ((since - 500) / 1500) * (periodMs / 2 + 2.5);
    return Math.max(-periodMs / 2, (-0.7 * (since - 2000)) / 1000);
  };
  for (const ppm of PPMS) {
    const next = random(23);
    const clock = new OutputClock();
    let worst = 0;
    let settledWorst = 0;
    for (let t = 1000; t < 130_000; t += 20) {
      const at = t + next() * 0.5;
      const since = at - stallMs;
      const heard = 250 + (ppm * (at - 1000)) / 1e6 + (since >= 0 ? 25 : 0);
      const top = since >= 0 ? topAt(since) : 0;
      const mean = since >= 0 ? meanAt(since) : -periodMs / 2;
      const reported = heard + top - 2 * (top - mean) * ((at % periodMs) / periodMs);
      const offset = clock.add((at - reported) / 1000, at);
      if (since >= 1000) worst = Math.max(worst, Math.abs(offset - heard));
      if (since >= 15_000) settledWorst = Math.max(settledWorst, Math.abs(offset - heard));
    }
    assert.ok(worst <= 3, `${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
    // Once the means stand, from them.
    assert.ok(settledWorst <= 1.5, `${ppm} ppm: ${settledWorst.toFixed(2)} ms off once settled`);
  }
});

test("after a stall the offset keeps its distance from the timestamps' means", () => {
  // At 100 s the output stalls for 30 ms, and for the first 1.5 s after it the timestamps stand
  // 6 ms higher than the output (the top the stall's level is read from); the means, which give
  // points again 5 s later, show the output where it is.
  const overshoot = (ms) => (ms >= 100_000 && ms < 101_500 ? 6 : 0);
  for (const ppm of PPMS) {
    const clock = new OutputClock();
    let worst = 0;
    for (const [contextSec, performanceMs, heard] of timestamps({ ppm, toMs: 140_000, steps: [[100_000, 30]] })) {
      const offset = clock.add(contextSec - overshoot(performanceMs) / 1000, performanceMs);
      if (performanceMs >= 110_000) worst = Math.max(worst, Math.abs(offset - heard));
    }
    assert.ok(worst <= 1.5, `${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
  }
});

test("timestamps that step and stand elsewhere with no stall do not read as a rate", () => {
  // 35 s after the start the timestamps fall by 12 ms within a second and stay there (seen on
  // PulseAudio: read as -400 to -500 ppm for two minutes, the guest drifting 100 µs a second),
  // or rise by 2.5 ms over two seconds with the output (read as -150 ppm for a minute); or 45 s
  // after it they rise by 2.4 ms over five seconds, no second of it a step (read as 100 ppm for
  // a minute).
  const next = random(11);
  const steps = [
    ["a fall of 12 ms", -12, 35_000, 1000],
    ["a rise of 2.5 ms", 2.5, 35_000, 2000],
    ["a rise of 2.4 ms over five seconds", 2.4, 45_000, 5000],
  ];
  for (const [name, stepMs, atMs, overMs] of steps) {
    for (const ppm of PPMS) {
      const rate = new RateEstimator();
      for (let t = 1000; t < 75_000; t += 20) {
        const moved = t >= atMs ? stepMs * Math.min(1, (t - atMs) / overMs) : 0;
        rate.add(t, 250 + (ppm * t) / 1e6 + moved + next() * 2);
      }
      assert.ok(rate.piece >= 1, `${name}, ${ppm} ppm: the step was not seen`);
      assert.ok(Math.abs(rate.ppm - ppm) <= 5, `${name}, ${ppm} ppm: read ${rate.ppm.toFixed(1)}`);
    }
  }
});

test("the timestamps' lean after a start does not read as a rate, nor their tops' wander", () => {
  // As on PulseAudio: for some 20 s after the output starts, the timestamps' level leans by
  // 5 ms and settles (their client library's estimate of the sound server's clock converging);
  // then the tops of their sawtooth wander by 3 ms over seconds (its depth changes) while their
  // means stand still to a tenth of a ms.
  const next = random(12);
  const periodMs = (512 / 48000) * 1000;
  for (const ppm of [-275, 0, 275]) {
    const clock = new OutputClock();
    for (let t = 1000; t < 90_000; t += 20) {
      const lean = -5 * (1 - Math.exp(-(t - 1000) / 6000));
      const depth = periodMs * (1 + 0.3 * Math.sin(t / 4000));
      const phase = ((t + next() * 4) % periodMs) / periodMs;
      const heard = 250 + (ppm * (t - 1000)) / 1e6;
      const reported = heard + lean - depth * (phase - 0.5) - periodMs / 2;
      clock.add((t - reported) / 1000, t);
    }
    assert.ok(clock.rate.ready, `${ppm} ppm: not ready`);
    assert.ok(Math.abs(clock.rate.ppm - ppm) <= 5, `${ppm} ppm: read ${clock.rate.ppm.toFixed(1)}`);
  }
});

test("a latency report that ramps after every stall does not bend the rate played at", () => {
  // A busy machine: the output stalls now and then, and each time its latency report alone
  // runs some ms up over 2 s and back over 12 s (seen on PulseAudio under load: 10 to 20 ms,
  // the render position showing the output where the stall put it). Seconds on those ramps
  // read as a rate: with 4 ms the means lean by 200 ppm while their scatter says 30 (a guest
  // played at that rate), with 15 ms their error bound never comes within reach (a guest
  // played at none).
  const cases = [
    { name: "4 ms ramps, a stall every 20 s", rampMs: 4, everyMs: 20_000 },
    { name: "15 ms ramps, a stall every 15 s", rampMs: 15, everyMs: 15_000 },
  ];
  for (const { name, rampMs, everyMs } of cases) {
    const steps = Array.from({ length: 10 }, (_, k) => [30_000 + everyMs * k, 25]);
    const lie = (ms) => {
      const since = ms - (steps.findLast(([at]) => at <= ms)?.[0] ?? Infinity);
      if (!(since >= 0)) return 0;
      return rampMs * (since < 2000 ? since / 2000 : Math.max(0, 1 - (since - 2000) / 12_000));
    };
    for (const ppm of PPMS) {
      const clock = new OutputClock();
      let worst = 0;
      let trustedAtMs = null;
      for (const [performanceMs] of played(clock, { seed: 23, ppm, toMs: 200_000, steps, reportedMs: lie })) {
        if (clock.trustedSlope === null) continue;
        trustedAtMs ??= performanceMs;
        worst = Math.max(worst, Math.abs(clock.trustedSlope * 1e6 - ppm));
      }
      assert.ok(trustedAtMs !== null && trustedAtMs <= 60_000, `${name}, ${ppm} ppm: trusted at ${trustedAtMs}`);
      assert.ok(worst <= 20, `${name}, ${ppm} ppm: played ${worst.toFixed(1)} ppm off`);
    }
  }
});

test("timestamps that lean for the first minute and then stand put the offset where they stand", () => {
  // As on PulseAudio in the first minute: the timestamps (tops and means alike) lean by 8 ms
  // toward where the output is heard, reaching it at 50 s, while the render position shows the
  // output where it was all along. The means' own estimate reads hundreds of ppm where the
  // render position's is trusted alone; a guest that set its offset from the means' line
  // carried at their own rate, and kept the distance from them it had while they still leant,
  // was heard 2 ms off for good.
  const periodMs = (512 / 48000) * 1000;
  for (const leanMs of [-8, 8]) {
    for (const ppm of PPMS) {
      const next = random(31);
      const clock = new OutputClock();
      let callbackMs = 1000;
      let worst = 0;
      for (let t = 1000; t < 140_000; t += 20) {
        const at = t + next() * 4;
        const heard = 250 + (ppm * (at - 1000)) / 1e6;
        const lean = at < 50_000 ? leanMs * (1 - (at - 1000) / 49_000) : 0;
        clock.add((at - heard - lean + (at % periodMs)) / 1000, at);
        for (; callbackMs <= at; callbackMs += 10) {
          clock.addRender(...renderPosition(next, callbackMs, heard));
        }
        if (at > 70_000) worst = Math.max(worst, Math.abs(clock.offsetMs - heard));
      }
      assert.ok(worst <= 1.2, `${leanMs} ms lean, ${ppm} ppm: ${worst.toFixed(2)} ms off the output`);
    }
  }
});
