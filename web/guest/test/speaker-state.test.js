import assert from "node:assert/strict";
import { test } from "node:test";

import { Phase, SpeakerState } from "../src/speaker-state.js";

function joined() {
  const s = new SpeakerState();
  s.join();
  s.hello();
  return s;
}

test("joining only from outside the party", () => {
  const s = joined();
  s.streamStarted(48000, 2, 16);
  assert.equal(s.join(), false);
  assert.equal(s.phase, Phase.playing);
  s.phase = Phase.full;
  assert.equal(s.join(), true);
  assert.equal(s.phase, Phase.joining);
});

test("close codes and status words end the party for good", () => {
  const cases = [
    [4001, "full", Phase.removed],
    [1006, "removed", Phase.removed],
    [4002, null, Phase.full],
    [1006, "full", Phase.full],
    [1006, "member", Phase.reconnecting],
    [1006, null, Phase.reconnecting],
  ];
  for (const [code, status, phase] of cases) {
    const s = joined();
    assert.equal(s.lost(code, status, 100), phase === Phase.reconnecting, `${code} ${status}`);
    assert.equal(s.phase, phase, `${code} ${status}`);
  }
});

test("reconnecting gives up 15 s after the first loss unless a hello comes between", () => {
  const s = joined();
  assert.equal(s.lost(1006, null, 100), true);
  assert.equal(s.lost(1006, null, 110), true);
  assert.equal(s.lost(1006, null, 115), false);
  assert.equal(s.phase, Phase.join);
  assert.equal(s.lostSince, null);

  const t = joined();
  t.lost(1006, null, 100);
  t.hello();
  assert.equal(t.phase, Phase.joining);
  assert.equal(t.lost(1006, null, 115), true);
});

test("streams", () => {
  const s = joined();
  assert.equal(s.streamStarted(44100, 2, 16), false);
  assert.equal(s.phase, Phase.unsupported);
  const t = joined();
  t.idle();
  assert.equal(t.phase, Phase.paused);
  t.streamEnded();
  assert.equal(t.phase, Phase.paused);
  assert.equal(t.streamStarted(48000, 2, 16), true);
  t.idle();
  assert.equal(t.phase, Phase.playing);
  t.streamEnded();
  assert.equal(t.phase, Phase.paused);
});
