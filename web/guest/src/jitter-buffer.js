// The guest's store of timed audio: chunks go in as they arrive, each stamped with the computer's
// clock time (µs) at which its first frame is due, and every render quantum reads exactly the
// frames that belong at a point of that timeline, with silence where nothing arrived. It keeps
// to the reader's timeline one frame per read and jumps only when it is more than 10 ms off, as
// the phone application's player does, so that a stall of the output is made up at once and the
// small wander of the clocks is followed without a sound.
//
// Runs inside the audio worklet (no locks, nothing shared); tests drive it directly.

export const SAMPLE_RATE = 48000;
export const FRAME_US = 1e6 / SAMPLE_RATE;
const HALF_FRAME_US = FRAME_US / 2;
// A read further than this from the cursor jumps to its start instead of slewing.
export const JUMP_FRAMES = 480;
// A read plays at the rate it is given only this close to 1 (1 %).
const MOST_RATE_OFF = 0.01;
// The store keeps about 3 s behind the newest chunk and 1 s behind the reader.
const KEEP_BEHIND_NEWEST_US = 3_000_000;
const KEEP_BEHIND_READER_US = 1_000_000;

export class JitterBuffer {
  constructor() {
    this.chunks = []; // { startUs, endUs, frames, left, right }, start times ascending
    this.cursorUs = null; // the time of the next frame a read produces; null until the first read
    this.jumps = 0;
    this.slewedFrames = 0; // signed: positive when frames were skipped to catch up
    this.lastErrorFrames = 0; // the last read's distance from the cursor (positive: cursor behind)
  }

  // `left` and `right` are the chunk's two channels (Float32Array); the shorter one sets its
  // length. A chunk that starts at or before the newest one replaces everything from its start
  // on: a resent or restarted stream takes over from there.
  push(startUs, left, right) {
    const frames = Math.min(left.length, right.length);
    if (frames < 1 || !Number.isFinite(startUs)) return;
    const { chunks } = this;
    if (chunks.length > 0 && chunks[chunks.length - 1].startUs >= startUs) {
      this.chunks = chunks.filter((c) => c.startUs < startUs);
    }
    this.chunks.push({ startUs, endUs: startUs + frames * FRAME_US, frames, left, right });
    let drop = 0;
    while (drop < this.chunks.length && startUs - this.chunks[drop].endUs > KEEP_BEHIND_NEWEST_US) {
      ++drop;
    }
    if (this.cursorUs !== null) {
      const oldest = this.cursorUs - KEEP_BEHIND_READER_US;
      while (drop < this.chunks.length && this.chunks[drop].endUs < oldest) ++drop;
    }
    if (drop > 0) this.chunks.splice(0, drop);
  }

  clear() {
    this.chunks = [];
    this.cursorUs = null;
  }

  // Writes `frames` frames into `left` and `right` for the timeline position `startUs` and moves
  // the cursor on, `rate` of the stream's frames to each frame written (the stream's clock against
  // the output's, a few hundred ppm off 1 at most): a read on time plays at that rate, so the
  // cursor keeps to the timeline by itself. Within 480 frames of the cursor the read moves
  // toward `startUs` by one frame, spread over the read so the audio bends rather than clicks;
  // further off it jumps there, crossfading from where it was within the read.
  read(left, right, frames, startUs, rate = 1) {
    const base = this.cursorUs ?? startUs;
    const errorFrames = (startUs - base) / FRAME_US;
    this.lastErrorFrames = errorFrames;
    if (Math.abs(errorFrames) > JUMP_FRAMES) {
      this.jumps += 1;
      this.renderSpan(left, right, frames, startUs, FRAME_US, false);
      this.fadeFrom(left, right, frames, base);
      this.cursorUs = startUs + frames * FRAME_US;
      return;
    }
    let step = 0;
    if (errorFrames >= 1) step = 1;
    else if (errorFrames <= -1) step = -1;
    this.slewedFrames += step;
    // A rate from a clock sync or an estimate gone astray is no reason to play at a wrong pitch.
    const r = Number.isFinite(rate) && Math.abs(rate - 1) < MOST_RATE_OFF ? rate : 1;
    const spanUs = (frames * r + step) * FRAME_US;
    const spacingUs = spanUs / Math.max(1, frames);
    this.renderSpan(left, right, frames, base, spacingUs, step !== 0 || r !== 1);
    this.cursorUs = base + spanUs;
  }

  // Frame f comes from the timeline at fromUs + f × spacingUs: the nearest stored frame, or
  // between two neighbouring frames when `between` (a read that slews).
  renderSpan(left, right, frames, fromUs, spacingUs, between) {
    const { chunks } = this;
    let index = 0;
    while (index < chunks.length && chunks[index].endUs <= fromUs) ++index;
    for (let f = 0; f < frames; ++f) {
      const t = fromUs + f * spacingUs;
      while (index < chunks.length && chunks[index].endUs <= t) ++index;
      const chunk = chunks[index];
      if (chunk === undefined || t + HALF_FRAME_US < chunk.startUs) {
        left[f] = 0;
        right[f] = 0;
        continue;
      }
      const position = (t - chunk.startUs) / FRAME_US;
      if (!between) {
        const k = Math.min(chunk.frames - 1, Math.max(0, Math.round(position)));
        left[f] = chunk.left[k];
        right[f] = chunk.right[k];
        continue;
      }
      const k = Math.min(chunk.frames - 1, Math.max(0, Math.floor(position)));
      const weight = Math.min(1, Math.max(0, position - k));
      let nextLeft = chunk.left[k];
      let nextRight = chunk.right[k];
      if (k + 1 < chunk.frames) {
        nextLeft = chunk.left[k + 1];
        nextRight = chunk.right[k + 1];
      } else {
        const next = chunks[index + 1];
        if (next !== undefined && Math.abs(next.startUs - chunk.endUs) < HALF_FRAME_US) {
          nextLeft = next.left[0];
          nextRight = next.right[0];
        }
      }
      left[f] = chunk.left[k] + (nextLeft - chunk.left[k]) * weight;
      right[f] = chunk.right[k] + (nextRight - chunk.right[k]) * weight;
    }
  }

  // After a jump: the read fades in over what the old position would have played, so the
  // change of place is a short crossfade rather than a step in the waveform.
  fadeFrom(left, right, frames, oldUs) {
    if (this.cursorUs === null || frames < 2) return;
    const { chunks } = this;
    let index = 0;
    for (let f = 0; f < frames; ++f) {
      const t = oldUs + f * FRAME_US;
      while (index < chunks.length && chunks[index].endUs <= t) ++index;
      const chunk = chunks[index];
      let oldLeft = 0;
      let oldRight = 0;
      if (chunk !== undefined && t + HALF_FRAME_US >= chunk.startUs) {
        const k = Math.min(chunk.frames - 1, Math.max(0, Math.round((t - chunk.startUs) / FRAME_US)));
        oldLeft = chunk.left[k];
        oldRight = chunk.right[k];
      }
      const weight = f / (frames - 1);
      left[f] = oldLeft + (left[f] - oldLeft) * weight;
      right[f] = oldRight + (right[f] - oldRight) * weight;
    }
  }
}
