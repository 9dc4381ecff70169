import assert from "node:assert/strict";
import { test } from "node:test";

import { OutputClock } from "../src/timed-output.js";

// Output timestamps every 10 ms whose offset runs in a sawtooth: `top` less 0 to 10 ms.
function* sawtooth(fromMs, toMs, top) {
  for (let t = fromMs; t < toMs; t += 10) {
    const below = (((t - fromMs) / 10) % 11) * 1;
    const offset = top - 10 + below;
    yield [(t - offset) / 1000, t];
  }
}

function feed(clock, stamps) {
  const offsets = [];
  for (const [contextSec, performanceMs] of stamps) {
    offsets.push([performanceMs, clock.add(contextSec, performanceMs)]);
  }
  return offsets;
}

test("the offset is the top of the sawtooth, and holds still", () => {
  const clock = new OutputClock();
  const seen = feed(clock, sawtooth(1000, 5000, 250));
  for (const [at, offset] of seen.filter(([t]) => t >= 1500)) {
    assert.ok(Math.abs(offset - 250) <= 1.01, `${offset} at ${at}`);
  }
});

test("one timestamp that stands out alone does not move it, nor one read twice", () => {
  const clock = new OutputClock();
  feed(clock, sawtooth(1000, 2000, 250));
  clock.add((2000 - 290) / 1000, 2000);
  const after = feed(clock, sawtooth(2010, 2300, 250));
  assert.ok(after.every(([, offset]) => Math.abs(offset - 250) <= 1.01));
  const stamp = [1.5, 1750];
  clock.add(...stamp);
  assert.equal(clock.add(...stamp), clock.offsetMs);
});

test("timestamps that run back are left out, however many", () => {
  const clock = new OutputClock();
  feed(clock, sawtooth(1000, 13_000, 250));
  // After a stall of 125 ms, two output periods reported a frame 10 s back.
  const seen = feed(clock, [
    [(13_000 - 10_375) / 1000, 13_000],
    [(13_015 - 10_375) / 1000, 13_015],
    ...sawtooth(13_030, 14_000, 375),
  ]);
  assert.ok(seen.every(([, offset]) => offset < 400), `${Math.max(...seen.map(([, o]) => o))}`);
  assert.ok(Math.abs(clock.offsetMs - 375) <= 1.01, `${clock.offsetMs}`);
});

test("a stall moves the offset in one step once the new timestamps have settled", () => {
  const clock = new OutputClock();
  feed(clock, sawtooth(1000, 3000, 250));
  // The output stalled for 60 ms: from 3000 ms on every frame is heard that much later, and the
  // first timestamps after it overshoot.
  const stalled = [[(3000 - 330) / 1000, 3000], ...sawtooth(3010, 4000, 310)];
  const seen = feed(clock, stalled);
  const values = [...new Set(seen.map(([, offset]) => Math.round(offset)))];
  const settledAt = seen.find(([, offset]) => offset > 300)[0];
  assert.ok(settledAt <= 3200, `settled at ${settledAt}`);
  // Before: the old offset; after: the new top; nothing in between.
  assert.ok(values.every((v) => Math.abs(v - 250) <= 1 || Math.abs(v - 310) <= 1), `${values}`);
  assert.equal(clock.rises, 1);
});

// The sawtooth's top moving at `msPerSec` from `top` on.
function* ramp(fromMs, toMs, top, msPerSec) {
  for (const [contextSec, performanceMs] of sawtooth(fromMs, toMs, top)) {
    yield [contextSec - ((performanceMs - fromMs) * msPerSec) / 1e6, performanceMs];
  }
}

test("timestamps that ramp or snap move the offset by a quarter of a ms a second at most", () => {
  // PulseAudio's interpolated latency ramps by several ms a second and snaps back, while the
  // output stays where it was: 4 s in place and then 2.5 s of each.
  for (const [name, stamps, endTop] of [
    ["a ramp up", ramp(5000, 7500, 250, 6), 265],
    ["a ramp down", ramp(5000, 7500, 250, -4), 240],
    ["a snap down", sawtooth(5000, 7500, 238), 238],
  ]) {
    const clock = new OutputClock();
    feed(clock, sawtooth(1000, 5000, 250));
    assert.ok(Math.abs(clock.offsetMs - 250) <= 1.01, name);
    const seen = feed(clock, stamps);
    const moved = Math.max(...seen.map(([, offset]) => Math.abs(offset - clock.offsetMs)));
    assert.ok(Math.abs(clock.offsetMs - 250) <= 1.01 + 0.25 * 2.5, `${name}: ${clock.offsetMs}`);
    assert.ok(moved <= 0.25 * 2.5 + 0.01, `${name}: moved ${moved}`);
    assert.ok(Math.abs(clock.reportedMs - endTop) <= 1.5, `${name}: reported ${clock.reportedMs}`);
  }
});

test("after a stall the offset takes the settled timestamps, not a ramp that runs on", () => {
  const clock = new OutputClock();
  feed(clock, sawtooth(1000, 5000, 250));
  // The stall adds 35 ms; the timestamps after it ramp on at 10 ms a second.
  const seen = feed(clock, [[(5000 - 330) / 1000, 5000], ...ramp(5010, 6500, 285, 10)]);
  const [, offset] = seen[seen.length - 1];
  assert.ok(offset >= 284 && offset <= 285 + 2 + 0.25 * 1.3 + 0.5, `${offset}`);
  assert.equal(clock.rises, 1);
});

test("timestamps that rise for half a second after a stall and come back are no stall", () => {
  // Seen on PulseAudio 2 s after a stall: the timestamps stood 10 ms high for 0.6 s and came
  // back, while a recording showed the output where it had been.
  const clock = new OutputClock();
  feed(clock, sawtooth(1000, 5000, 250));
  feed(clock, [[(5000 - 340) / 1000, 5000], ...sawtooth(5010, 7000, 280)]);
  assert.ok(Math.abs(clock.offsetMs - 280) <= 1.01, `after the stall: ${clock.offsetMs}`);
  const seen = feed(clock, [
    [(7000 - 290) / 1000, 7000],
    ...sawtooth(7010, 7600, 290),
    [(7600 - 280) / 1000, 7600],
    ...sawtooth(7610, 12_000, 280),
  ]);
  const backAt = seen.find(([at, offset]) => at > 7600 && Math.abs(offset - 280) <= 1.01)?.[0];
  assert.ok(backAt !== undefined && backAt <= 8400, `back at ${backAt}`);
  assert.ok(Math.abs(clock.offsetMs - 280) <= 1.01, `${clock.offsetMs}`);
  assert.equal(clock.comebacks, 1);
  // A real stall right after it is a stall still.
  feed(clock, [[(12_000 - 340) / 1000, 12_000], ...sawtooth(12_010, 16_000, 310)]);
  assert.ok(Math.abs(clock.offsetMs - 310) <= 1.01, `after the second stall: ${clock.offsetMs}`);
  assert.equal(clock.comebacks, 1);
});

test("timestamps that stay elsewhere are followed within a minute", () => {
  const clock = new OutputClock();
  feed(clock, sawtooth(1000, 3000, 250));
  feed(clock, sawtooth(3000, 63000, 246));
  assert.ok(Math.abs(clock.offsetMs - 246) <= 1.01, `${clock.offsetMs}`);
});

test("a clock that drifts is followed within a fraction of a ms", () => {
  const clock = new OutputClock();
  // 20 ppm for a minute and a half.
  const seen = feed(clock, ramp(1000, 91000, 250, 0.02));
  const [, offset] = seen[seen.length - 1];
  assert.ok(Math.abs(offset - (250 + 0.02 * 90)) <= 0.5 + 0.6, `${offset}`);
});

test("after a stall the offset steps to the new timestamps even while they were ramping", () => {
  const clock = new OutputClock();
  feed(clock, sawtooth(1000, 5000, 250));
  feed(clock, ramp(5000, 6000, 250, 6));
  const seen = feed(clock, [[(6000 - 345) / 1000, 6000], ...sawtooth(6010, 7000, 296)]);
  assert.ok(Math.abs(seen[seen.length - 1][1] - 296) <= 1.01, `${seen[seen.length - 1][1]}`);
  assert.equal(clock.rises, 1);
});

test("timestamps of an output that has not started are left out", () => {
  const clock = new OutputClock();
  assert.equal(clock.add(0, 1000), null);
  assert.equal(clock.add(0.5, Number.NaN), null);
});
