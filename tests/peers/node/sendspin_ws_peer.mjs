// A Sendspin player built directly on the ws package: joins a Sendspin server, runs the clock
// exchange, takes the stream and checks every chunk's timing.
// Usage: node sendspin_ws_peer.mjs ws://127.0.0.1:PORT/sendspin LEAD_MS [CHUNKS]
// Prints one JSON summary line; exits 0 when every check passed.
import { WebSocket } from 'ws';

const [url, leadArg, countArg] = process.argv.slice(2);
const leadUs = Number(leadArg) * 1000;
const wanted = Number(countArg || 50);
const nowUs = () => Number(process.hrtime.bigint() / 1000n); // the monotonic clock, like the server's

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}
const deadline = setTimeout(() => fail('timed out'), 20000);

const types = [];
const probes = [];
const chunks = [];
let format = null;
let probeSentUs = 0;

const ws = new WebSocket(url, { perMessageDeflate: false });
const send = (type, payload) => ws.send(JSON.stringify({ type, payload }));
const probe = () => {
  probeSentUs = nowUs();
  send('client/time', { client_transmitted: probeSentUs });
};

ws.on('open', () => {
  send('client/hello', {
    client_id: 'node-ws-peer',
    name: 'Node Peer',
    version: 1,
    supported_roles: ['player@v1', 'metadata@v1'],
    'player@v1_support': {
      supported_formats: [{ codec: 'pcm', channels: 2, sample_rate: 48000, bit_depth: 16 }],
      buffer_capacity: 1048576,
      supported_commands: [],
    },
  });
});
ws.on('error', (error) => fail(`socket error: ${error.message}`));
ws.on('close', (code) => {
  if (chunks.length < wanted) fail(`closed early with ${code}`);
});

ws.on('message', (data, isBinary) => {
  const arrivalUs = nowUs();
  if (isBinary) {
    if (!format) fail('audio before stream/start');
    if (data.length !== 1929 || data[0] !== 4) fail(`bad chunk: ${data.length} bytes, type ${data[0]}`);
    chunks.push({ playAtUs: Number(data.readBigInt64BE(1)), arrivalUs });
    if (chunks.length === wanted) finish();
    return;
  }
  const message = JSON.parse(data.toString());
  types.push(message.type);
  switch (message.type) {
    case 'server/hello':
      probe();
      break;
    case 'server/time': {
      const p = message.payload;
      if (p.client_transmitted !== probeSentUs) fail('server/time did not echo client_transmitted');
      if (p.server_transmitted < p.server_received) fail('server/time stamps out of order');
      probes.push({ t0: p.client_transmitted, t1: p.server_received, t2: p.server_transmitted, t3: arrivalUs });
      if (probes.length < 8) probe();
      break;
    }
    case 'stream/start':
      format = message.payload.player;
      if (format.codec !== 'pcm' || format.sample_rate !== 48000 || format.channels !== 2 || format.bit_depth !== 16) {
        fail(`unexpected format ${JSON.stringify(format)}`);
      }
      break;
    default:
      break;
  }
});

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function finish() {
  clearTimeout(deadline);
  if (types[0] !== 'server/hello') fail(`first message was ${types[0]}`);
  if (!types.includes('server/state')) fail('no server/state');
  if (probes.length === 0) fail('no clock answers');
  // The probe with the shortest round trip gives the best offset (server minus client).
  const best = probes.reduce((a, b) => ((b.t3 - b.t0) < (a.t3 - a.t0) ? b : a));
  const offsetUs = Math.round(((best.t1 - best.t0) + (best.t2 - best.t3)) / 2);
  for (let i = 1; i < chunks.length; i++) {
    const step = chunks[i].playAtUs - chunks[i - 1].playAtUs;
    if (step !== 10000) fail(`chunk ${i} is ${step} us after the one before`);
  }
  // How far ahead of the server's clock each chunk arrived.
  const aheadUs = chunks.map((c) => c.playAtUs - (c.arrivalUs + offsetUs));
  const medianAheadUs = median(aheadUs);
  if (medianAheadUs > leadUs + 5000 || medianAheadUs < leadUs - 50000) {
    fail(`chunks play ${medianAheadUs} us ahead, lead is ${leadUs}`);
  }
  send('client/goodbye', { reason: 'shutdown' });
  console.log(JSON.stringify({ chunks: chunks.length, probes: probes.length, offsetUs, medianAheadUs, leadUs }));
  ws.close(1000);
  setTimeout(() => process.exit(0), 100);
}
