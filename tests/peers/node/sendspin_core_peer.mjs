// The stock Sendspin client core (@sendspin/sendspin-js) joining a Sendspin server: it must
// connect, sync its clock and decode the PCM chunks.
// Usage: node --import ./register.mjs sendspin_core_peer.mjs http://127.0.0.1:PORT [CHUNKS]
// Prints one JSON summary line; exits 0 when it decoded enough sound.
import { WebSocket as WsWebSocket } from 'ws';

if (!globalThis.WebSocket) globalThis.WebSocket = WsWebSocket; // Node 20 has no global WebSocket

const [baseUrl, countArg] = process.argv.slice(2);
const wanted = Number(countArg || 30);

// The library logs every message; keep stdout for the summary.
const log = console.log;
console.log = () => {};
console.warn = () => {};
console.info = () => {};

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}

const { SendspinCore } = await import('@sendspin/sendspin-js');
const core = new SendspinCore({ baseUrl, playerId: 'node-core-peer', clientName: 'Node Core Peer', codecs: ['pcm'] });
const times = [];
let frames = 0;
let peak = 0;
let rate = 0;
core.onAudioData = (chunk) => {
  times.push(chunk.serverTimeUs);
  rate = chunk.sampleRate;
  frames += chunk.samples[0].length;
  for (const s of chunk.samples[0]) peak = Math.max(peak, Math.abs(s));
};
await core.connect();

const start = Date.now();
while (times.length < wanted && Date.now() - start < 15000) {
  await new Promise((resolve) => setTimeout(resolve, 20));
}
const sync = core.timeSyncInfo;
core.disconnect('shutdown');
await new Promise((resolve) => setTimeout(resolve, 100));

if (times.length < wanted) fail(`decoded only ${times.length} chunks`);
if (rate !== 48000) fail(`sample rate ${rate}`);
if (frames !== times.length * 480) fail(`${frames} frames in ${times.length} chunks`);
if (peak < 0.4 || peak > 0.6) fail(`peak ${peak}, expected the 0.5 test tone`);
for (let i = 1; i < times.length; i++) {
  if (times[i] - times[i - 1] !== 10000) fail(`chunk ${i} is ${times[i] - times[i - 1]} us after the one before`);
}
log(JSON.stringify({ chunks: times.length, frames, peak: Number(peak.toFixed(3)), synced: sync.synced }));
process.exit(0);
