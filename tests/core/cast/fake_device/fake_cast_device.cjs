'use strict';
// A fake Google Cast device for the Cast output's tests, independent of the system's own
// codec: castv2's Server gives the TLS transport and the protocol's own protobuf definitions;
// this script adds the receiver behaviour the senders rely on.
//
//   media mode: heartbeat answers, RECEIVER_STATUS for LAUNCH, a Default Media Receiver that
//     fetches the stream URL over HTTP and plays it at its playback rate from a buffer, media
//     statuses that answer with the request ids, rate refusals on demand, and the failure
//     cases (LAUNCH_ERROR, LOAD_FAILED, idle reasons, silence, pause, stall, CLOSE).
//   sync mode: plays the sync receiver: after the "config" message it connects to the
//     Sendspin server over ws, runs the clock exchange, plays the timed chunks and reports its
//     status on "urn:x-cast:sendspin".
//
// Usage: node fake_cast_device.cjs '<config JSON>' (keys below). Listens on 127.0.0.1 only.
// Prints one JSON object per line on standard output: {"event":"listening","port":N} first,
// then what it received and did, for the test to wait on.
const path = require('path');
const fs = require('fs');
const http = require('http');
const peerRequire = require('module').createRequire(
  path.join(__dirname, '../../../peers/node/package.json'));
const { Server } = peerRequire('castv2');
const { CastMessage } = peerRequire('castv2/lib/proto');
const { WebSocket } = peerRequire('ws');

const config = Object.assign({
  key: '', cert: '',
  mode: 'media',           // 'media' | 'sync'
  launch: 'ok',            // 'ok' | 'error' | 'ignore' | 'other' | 'incomplete'
  launchReason: undefined, // the LAUNCH_ERROR reason ('error'); none leaves it out
  load: 'ok',              // 'ok' | 'LOAD_FAILED' | 'LOAD_CANCELLED' | 'INVALID_REQUEST' | 'nofetch'
  prerollSec: 2.6,         // buffer before playback starts
  rebufferSec: 0.5,        // buffer before playback resumes after running dry
  refuseRates: [],         // SET_PLAYBACK_RATE values answered with INVALID_REQUEST
  answerRates: true,       // whether accepted rate requests get a media status answer
  heartbeat: true,         // answer PINGs
  pingOnConnect: false,    // send a PING from receiver-0 when the sender connects
  actions: [],             // [{on: 'connect'|'load'|'fetch'|'playing', delay: s, do: ..., ...}]
  syncAppId: 'ABCD1234',
  sync: 'ok',              // 'ok' | 'error' | 'ignore' | 'neverSync' | 'missing'
  unknownApp: 'notFound',  // how a LAUNCH of an id it does not know is refused: 'notFound' | 'invalid'
  syncReportSec: 0.5,
}, JSON.parse(process.argv[2] || '{}'));

const NS = {
  connection: 'urn:x-cast:com.google.cast.tp.connection',
  heartbeat: 'urn:x-cast:com.google.cast.tp.heartbeat',
  receiver: 'urn:x-cast:com.google.cast.receiver',
  media: 'urn:x-cast:com.google.cast.media',
  sendspin: 'urn:x-cast:sendspin',
};
const BYTES_PER_SECOND = 176400;
const WAV_HEADER_BYTES = 44;

const out = (object) => process.stdout.write(JSON.stringify(object) + '\n');
const nowSec = () => Number(process.hrtime.bigint()) / 1e9;
const nowUs = () => Number(process.hrtime.bigint() / 1000n);

let clientId = null;
let senderId = 'sender-0';
let silent = false;
const app = {
  appId: config.mode === 'sync' ? config.syncAppId : 'CC1AD845',
  sessionId: 'session-1',
  transportId: 'transport-1',
  displayName: config.mode === 'sync' ? 'Ondrel Sync' : 'Default Media Receiver',
};
let apps = [];
let player = null;
let sync = null;

function send(source, namespace, payload) {
  if (silent || clientId === null) return;
  try {
    srv.send(clientId, source, senderId, namespace, JSON.stringify(payload));
  } catch (error) {
    out({ event: 'error', text: String(error) });
  }
}
function receiverStatus(requestId) {
  send('receiver-0', NS.receiver, {
    type: 'RECEIVER_STATUS', requestId: requestId || 0,
    status: { applications: apps, volume: { level: 1, muted: false } },
  });
}

// ---- scripted actions ----
function runActions(trigger) {
  for (const action of config.actions) {
    if (action.on !== trigger) continue;
    setTimeout(() => act(action), (action.delay || 0) * 1000);
  }
}
function act(action) {
  out({ event: 'action', do: action.do });
  switch (action.do) {
    case 'idle': if (player) player.idle(action.reason); break;
    case 'pause': if (player) player.pause(); break;
    case 'stall': if (player) player.stalled = true; break;
    case 'refetch': if (player) player.refetch(); break;
    case 'close': send(app.transportId, NS.connection, { type: 'CLOSE' }); break;
    case 'replace':
      apps = [{ appId: 'OTHER', sessionId: 'session-other', transportId: 'transport-other', displayName: 'Other' }];
      if (player) player.stop();
      receiverStatus(0);
      break;
    case 'silence': silent = true; break;
    case 'disconnect': for (const id in srv.clients) srv.clients[id].socket.destroy(); break;
    case 'loadFailed': send(app.transportId, NS.media, { type: 'LOAD_FAILED', requestId: 0 }); break;
    case 'syncError': if (sync) sync.report('error'); break;
    case 'dropSendspin': if (sync && sync.ws) sync.ws.terminate(); break;
    default: out({ event: 'error', text: `unknown action ${action.do}` });
  }
}

// ---- the Default Media Receiver ----
class Player {
  constructor(url) {
    this.url = url;
    this.mediaSessionId = 1;
    this.received = 0;      // stream bytes after the WAV header
    this.position = 0;      // media seconds played
    this.rate = 1;
    this.state = 'BUFFERING';
    this.idleReason = undefined;
    this.started = false;
    this.anchor = nowSec();
    this.stalled = false;
    this.request = null;
    this.lastReported = null;
    this.timer = setInterval(() => this.tick(), 20);
  }
  fetch() {
    let headerLeft = WAV_HEADER_BYTES;
    this.received = 0;
    const request = http.get(this.url, (response) => {
      out({ event: 'fetch', path: new URL(this.url).pathname, status: response.statusCode,
            contentType: response.headers['content-type'] });
      if (response.statusCode === 200) runActions('fetch');
      response.on('data', (chunk) => {
        if (this.stalled || this.request !== request) return;
        let bytes = chunk.length;
        if (headerLeft > 0) {
          const used = Math.min(headerLeft, bytes);
          headerLeft -= used;
          bytes -= used;
        }
        this.received += bytes;
        if (bytes > 0 && !this.heardAudio) {
          this.heardAudio = true;
          out({ event: 'audio' });
        }
      });
      response.on('error', () => {});
    });
    request.on('error', (error) => out({ event: 'fetchError', text: String(error) }));
    this.request = request;
  }
  refetch() {
    if (this.request) this.request.destroy();
    this.position = 0;
    this.state = 'BUFFERING';
    this.started = false;
    this.anchor = nowSec();
    this.fetch();
  }
  buffered() { return this.received / BYTES_PER_SECOND; }
  advance() {
    const now = nowSec();
    if (this.state === 'PLAYING') {
      this.position += (now - this.anchor) * this.rate;
      if (this.position >= this.buffered()) {
        this.position = this.buffered();
        this.state = 'BUFFERING';
      }
    }
    this.anchor = now;
    if (this.state === 'BUFFERING') {
      const needed = this.started ? config.rebufferSec : config.prerollSec;
      if (this.buffered() - this.position >= needed) {
        this.state = 'PLAYING';
        if (!this.started) {
          this.started = true;
          out({ event: 'playing' });
          runActions('playing');
        }
      }
    }
  }
  tick() {
    this.advance();
    if (this.state !== this.lastReported) {
      this.lastReported = this.state;
      out({ event: 'state', state: this.state, position: this.position });
      this.status(0);  // devices announce their own state changes
    }
  }
  setRate(rate) {
    this.advance();
    this.rate = rate;
    out({ event: 'rate', rate, position: this.position, buffered: this.buffered() });
  }
  pause() { this.advance(); this.state = 'PAUSED'; }
  idle(reason) { this.advance(); this.state = 'IDLE'; this.idleReason = reason; this.stop(); }
  stop() {
    clearInterval(this.timer);
    if (this.request) this.request.destroy();
    this.request = null;
  }
  entry() {
    const entry = { mediaSessionId: this.mediaSessionId, playerState: this.state,
                    currentTime: this.position, playbackRate: this.rate, supportedMediaCommands: 15 };
    if (this.state === 'IDLE' && this.idleReason) entry.idleReason = this.idleReason;
    return entry;
  }
  status(requestId) {
    this.advance();
    send(app.transportId, NS.media, { type: 'MEDIA_STATUS', requestId, status: [this.entry()] });
  }
}

function onMedia(payload) {
  switch (payload.type) {
    case 'LOAD': {
      runActions('load');
      if (config.load !== 'ok' && config.load !== 'nofetch') {
        send(app.transportId, NS.media, { type: config.load, requestId: payload.requestId });
        return;
      }
      const url = payload.media && payload.media.contentId;
      player = new Player(url);
      player.status(payload.requestId);
      if (config.load === 'ok') player.fetch();
      break;
    }
    case 'GET_STATUS':
      if (player) player.status(payload.requestId);
      else send(app.transportId, NS.media, { type: 'MEDIA_STATUS', requestId: payload.requestId, status: [] });
      break;
    case 'SET_PLAYBACK_RATE':
      if (config.refuseRates.includes(payload.playbackRate)) {
        out({ event: 'refused', rate: payload.playbackRate });
        send(app.transportId, NS.media, { type: 'INVALID_REQUEST', requestId: payload.requestId, reason: 'INVALID_COMMAND' });
        return;
      }
      if (player) {
        player.setRate(payload.playbackRate);
        if (config.answerRates) player.status(payload.requestId);
      }
      break;
    default:
      break;
  }
}

// ---- the sync receiver ----
class SyncReceiver {
  constructor(message) {
    this.serverUrl = message.serverUrl;
    this.playerId = message.playerId;
    this.ws = null;
    this.offsetUs = null;   // server clock minus ours
    this.exchanges = 0;
    this.streaming = false;
    this.chunks = [];       // play times (our clock) not yet reached
    this.played = 0;
    this.reporter = null;
  }
  connect() {
    const url = this.serverUrl + '/sendspin';
    out({ event: 'sendspinConnect', url });
    const ws = new WebSocket(url, { perMessageDeflate: false });
    this.ws = ws;
    const sendJSON = (type, payload) => ws.send(JSON.stringify({ type, payload }));
    const probe = () => sendJSON('client/time', { client_transmitted: nowUs() });
    ws.on('open', () => {
      out({ event: 'sendspinOpen' });
      sendJSON('client/hello', {
        client_id: this.playerId, name: 'Fake Cast Sync', version: 1,
        supported_roles: ['player@v1', 'metadata@v1'],
        'player@v1_support': {
          supported_formats: [{ codec: 'pcm', channels: 2, sample_rate: 48000, bit_depth: 16 }],
          buffer_capacity: 1048576, supported_commands: [],
        },
      });
    });
    ws.on('message', (data, isBinary) => {
      const arrival = nowUs();
      if (isBinary) {
        if (data[0] !== 4 || this.offsetUs === null) return;
        const playAt = Number(data.readBigInt64BE(1)) - this.offsetUs;
        this.chunks.push(playAt);
        return;
      }
      let message;
      try { message = JSON.parse(data.toString()); } catch (e) { return; }
      if (message.type !== 'server/time') out({ event: 'sendspinRx', type: message.type });
      switch (message.type) {
        case 'server/hello':
          sendJSON('client/state', { player: { state: 'synchronized', volume: 100, muted: false } });
          probe();
          break;
        case 'server/time': {
          const p = message.payload;
          const offset = ((p.server_received - p.client_transmitted) + (p.server_transmitted - arrival)) / 2;
          this.offsetUs = this.offsetUs === null ? offset : (this.offsetUs + offset) / 2;
          if (++this.exchanges < 5) probe();
          break;
        }
        case 'stream/start': this.streaming = true; break;
        case 'stream/end': this.streaming = false; break;
        default: break;
      }
    });
    ws.on('close', (code) => { out({ event: 'sendspinClose', code }); this.streaming = false; });
    ws.on('error', (error) => out({ event: 'sendspinError', text: String(error) }));
    this.reporter = setInterval(() => this.tick(), config.syncReportSec * 1000);
  }
  tick() {
    const now = nowUs();
    const due = this.chunks.filter((t) => t <= now).length;
    this.chunks = this.chunks.filter((t) => t > now);
    this.played += due;
    const synced = config.sync !== 'neverSync' && this.exchanges >= 5;
    const playing = this.streaming && due > 0;
    this.report(playing ? 'playing' : 'buffering', synced);
  }
  report(state, synced = false) {
    if (state === 'error' && this.reporter) clearInterval(this.reporter);
    send(app.transportId, NS.sendspin, {
      type: 'status', state,
      sync: { synced, offset: this.offsetUs === null ? null : Math.round(this.offsetUs), error: 0 },
      syncInfo: { syncErrorMs: 0.1, clockDriftPercent: 0, resyncCount: 0 },
      message: state === 'error' ? 'the receiver gave up' : '',
    });
    if (state !== 'buffering' || this.played === 0) out({ event: 'syncReport', state, synced, played: this.played });
  }
  stop() {
    if (this.reporter) clearInterval(this.reporter);
    if (this.ws) this.ws.close();
  }
}

function onSendspin(payload) {
  if (payload.type !== 'config') return;
  if (config.sync === 'ignore') return;
  if (config.sync === 'error') {
    const receiver = new SyncReceiver(payload);
    sync = receiver;
    receiver.report('error');
    return;
  }
  if (sync) return;  // the first config is the one that counts
  sync = new SyncReceiver(payload);
  sync.connect();
}

// ---- the platform receiver ----
function onMessage(id, source, destination, namespace, data) {
  clientId = id;
  senderId = source;
  let payload;
  try { payload = JSON.parse(Buffer.isBuffer(data) ? data.toString() : data); } catch (error) {
    out({ event: 'rxInvalid', namespace });
    return;
  }
  out({ event: 'rx', source, destination, namespace, payload });
  if (silent) return;
  if (namespace === NS.heartbeat) {
    if (payload.type === 'PING' && config.heartbeat) send(destination, NS.heartbeat, { type: 'PONG' });
    return;
  }
  if (namespace === NS.connection) {
    if (payload.type === 'CONNECT' && destination === 'receiver-0') {
      if (config.pingOnConnect) send('receiver-0', NS.heartbeat, { type: 'PING' });
      runActions('connect');
    }
    return;
  }
  if (namespace === NS.receiver) {
    switch (payload.type) {
      case 'LAUNCH': {
        const missing = config.mode === 'sync' && config.sync === 'missing';
        // A real device answers an application id it does not know with NOT_FOUND.
        const unknown = payload.appId !== app.appId && payload.appId !== 'CC1AD845';
        const mode = missing ? 'error' : config.launch;
        if (unknown && mode !== 'ignore') {
          const reason = config.unknownApp === 'invalid' ? 'INVALID_REQUEST' : 'LAUNCH_ERROR';
          const answer = { type: reason, requestId: payload.requestId };
          answer.reason = reason === 'INVALID_REQUEST' ? 'INVALID_COMMAND' : 'NOT_FOUND';
          send('receiver-0', NS.receiver, answer);
        } else if (mode === 'error') {
          const answer = { type: 'LAUNCH_ERROR', requestId: payload.requestId };
          if (config.launchReason !== undefined) answer.reason = config.launchReason;
          send('receiver-0', NS.receiver, answer);
        } else if (mode === 'other') {
          apps = [{ appId: 'E8C28D3C', sessionId: 'session-backdrop', transportId: 'transport-backdrop', displayName: 'Backdrop' }];
          receiverStatus(payload.requestId);
        } else if (mode === 'incomplete') {
          apps = [{ appId: app.appId, sessionId: app.sessionId, displayName: app.displayName }];
          receiverStatus(payload.requestId);
        } else if (mode === 'ok') {
          apps = [app];
          receiverStatus(payload.requestId);
        }
        break;
      }
      case 'STOP':
        apps = [];
        if (player) { player.stop(); player = null; }
        if (sync) { sync.stop(); }
        receiverStatus(payload.requestId);
        break;
      case 'GET_STATUS':
        receiverStatus(payload.requestId);
        break;
      default:
        break;
    }
    return;
  }
  if (namespace === NS.media && destination === app.transportId) { onMedia(payload); return; }
  if (namespace === NS.sendspin && destination === app.transportId) onSendspin(payload);
}

const srv = new Server({ key: fs.readFileSync(config.key), cert: fs.readFileSync(config.cert) });
srv.on('message', onMessage);
srv.on('error', (error) => out({ event: 'error', text: String(error) }));
srv.server.on('secureConnection', (socket) => {
  out({ event: 'connected' });
  // Everything the sender wrote before its connection ended has been read by then.
  socket.on('close', () => out({ event: 'disconnected' }));
});

// castv2 loads its .proto asynchronously: sends before that throw.
function whenProtoLoaded(done) {
  try {
    CastMessage.serialize({ protocolVersion: 0, sourceId: 'a', destinationId: 'b', namespace: 'n', payloadType: 0, payloadUtf8: '' });
    done();
  } catch (error) {
    setTimeout(() => whenProtoLoaded(done), 5);
  }
}
whenProtoLoaded(() => srv.listen(0, '127.0.0.1', () => {
  out({ event: 'listening', port: srv.server.address().port });
}));
process.stdin.on('end', () => process.exit(0));  // the test closing our input ends us
process.stdin.resume();
