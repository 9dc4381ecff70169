import assert from "node:assert/strict";
import { test } from "node:test";

import { FRAME_US, JitterBuffer } from "../src/jitter-buffer.js";

// A chunk whose frame k holds the value `first + k` on the left and its negative on the right,
// so a read shows which frames it took.
function ramp(frames, first = 0) {
  const left = Float32Array.from({ length: frames }, (_, k) => first + k);
  return [left, left.map((v) => -v)];
}

function read(buffer, frames, startUs) {
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  buffer.read(left, right, frames, startUs);
  return [Array.from(left), Array.from(right)];
}

test("the first read starts exactly where asked, and reads on without a gap", () => {
  const b = new JitterBuffer();
  b.push(0, ...ramp(240));
  b.push(240 * FRAME_US, ...ramp(240, 240));
  const [left, right] = read(b, 300, 100 * FRAME_US);
  assert.deepEqual(left, Array.from({ length: 300 }, (_, k) => 100 + k));
  assert.equal(right[5], -105);
  assert.equal(b.cursorUs, 400 * FRAME_US);
});

test("a missing chunk is silence, and a frame half a frame before a chunk belongs to it", () => {
  const b = new JitterBuffer();
  b.push(0, ...ramp(100));
  b.push(200 * FRAME_US, ...ramp(100, 200));
  const [left] = read(b, 300, 0);
  assert.deepEqual(left.slice(98, 102), [98, 99, 0, 0]);
  assert.deepEqual(left.slice(199, 201), [0, 200]);

  const near = new JitterBuffer();
  near.push(10 * FRAME_US, ...ramp(10, 10));
  assert.equal(read(near, 1, 10 * FRAME_US - 0.4 * FRAME_US)[0][0], 10);
  near.clear();
  near.push(10 * FRAME_US, ...ramp(10, 10));
  assert.equal(read(near, 1, 10 * FRAME_US - 0.6 * FRAME_US)[0][0], 0);
});

test("off the timeline the cursor moves one frame a read, or jumps beyond 480 frames", () => {
  const cases = [
    // distance of the read from the cursor (frames), cursor afterwards less the usual advance
    [0, 0, 0],
    [0.5, 0, 0],
    [5, 1, 0],
    [-5, -1, 0],
    [480, 1, 0],
    [-480, -1, 0],
    [481, 481, 1],
    [-481, -481, 1],
  ];
  for (const [offFrames, movedFrames, jumps] of cases) {
    const b = new JitterBuffer();
    b.push(0, ...ramp(4000));
    read(b, 128, 1000 * FRAME_US);
    const before = b.cursorUs;
    read(b, 128, before + offFrames * FRAME_US);
    assert.ok(
      Math.abs(b.cursorUs - (before + (128 + movedFrames) * FRAME_US)) < 1e-6,
      `${offFrames} frames off`,
    );
    assert.equal(b.jumps, jumps, `${offFrames} frames off`);
  }
});

test("a read that slews bends the audio instead of stepping it", () => {
  const b = new JitterBuffer();
  b.push(0, ...ramp(4000));
  read(b, 128, 0);
  const [left] = read(b, 128, 128 * FRAME_US + 20 * FRAME_US);
  // One frame more over the read, spread evenly: no step of two frames anywhere.
  assert.equal(left[0], 128);
  assert.ok(Math.abs(left[127] - (128 + 127 * (129 / 128))) < 1e-3);
  for (let f = 1; f < 128; ++f) assert.ok(left[f] - left[f - 1] < 1.02, `frame ${f}`);
});

test("reads at the stream's rate keep to the timeline without a single slew", () => {
  for (const rate of [0.999, 0.999725, 1.000275, 1.001]) {
    const b = new JitterBuffer();
    b.push(0, ...ramp(60_000));
    let last = null;
    // 20,000 frames of the output, each quantum read where the timeline is at that rate.
    for (let q = 0; q < 156; ++q) {
      const left = new Float32Array(128);
      b.read(left, new Float32Array(128), 128, q * 128 * rate * FRAME_US, rate);
      last = left;
    }
    assert.equal(b.slewedFrames, 0, `${rate}`);
    assert.ok(Math.abs(b.lastErrorFrames) < 0.01, `${rate}: ${b.lastErrorFrames}`);
    // The last frame written is the stream's frame at that rate, between stored frames.
    assert.ok(Math.abs(last[127] - (155 * 128 + 127) * rate) < 0.01, `${rate}: ${last[127]}`);
  }
  // A rate that no clock has is not played.
  const b = new JitterBuffer();
  b.push(0, ...ramp(1000));
  b.read(new Float32Array(128), new Float32Array(128), 128, 0, 1.5);
  assert.equal(b.cursorUs, 128 * FRAME_US);
});

test("a jump crossfades from where the buffer was to where it must be", () => {
  const b = new JitterBuffer();
  b.push(0, ...ramp(4000));
  read(b, 128, 0);
  const [left] = read(b, 128, 2000 * FRAME_US);
  assert.equal(left[0], 128); // the old place
  assert.equal(left[127], 2127); // the new place
  assert.equal(b.cursorUs, 2128 * FRAME_US);
});

test("a chunk at or before the newest one replaces everything from its start on", () => {
  const b = new JitterBuffer();
  for (let k = 0; k < 4; ++k) b.push(k * 100 * FRAME_US, ...ramp(100, 1000 * k));
  b.push(200 * FRAME_US, ...ramp(50, 7000));
  assert.deepEqual(
    b.chunks.map((c) => Math.round(c.startUs / FRAME_US)),
    [0, 100, 200],
  );
  const [left] = read(b, 300, 0);
  assert.deepEqual(left.slice(199, 252), [1099, ...Array.from({ length: 50 }, (_, k) => 7000 + k), 0, 0]);
});

test("the store keeps 3 s behind the newest chunk and 1 s behind the reader", () => {
  const b = new JitterBuffer();
  b.push(0, ...ramp(48)); // ends at 1 ms
  b.push(3_001_000, ...ramp(48));
  assert.equal(b.chunks.length, 2); // exactly 3 s after the oldest one's end
  b.push(3_001_002, ...ramp(48));
  assert.equal(b.chunks.length, 2);
  assert.equal(b.chunks[0].startUs, 3_001_000);

  const r = new JitterBuffer();
  r.push(0, ...ramp(48));
  r.push(1_000_000, ...ramp(48));
  read(r, 1, 2_001_000 - FRAME_US);
  r.push(2_500_000, ...ramp(48));
  assert.deepEqual(
    r.chunks.map((c) => c.startUs),
    [1_000_000, 2_500_000],
  );
});

test("an empty or broken chunk changes nothing", () => {
  const b = new JitterBuffer();
  b.push(0, new Float32Array(0), new Float32Array(0));
  b.push(Number.NaN, ...ramp(10));
  assert.equal(b.chunks.length, 0);
  assert.deepEqual(read(b, 3, 0)[0], [0, 0, 0]);
});
