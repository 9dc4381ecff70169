// A phone of the remote link, written on its own from the link's rules (Node's net and crypto
// only, no code shared with the computer's side), so that tests check the computer against an
// independent encoder. Driven by JSON commands on stdin, one per line:
//   {"cmd":"connect","port":P,"opening":"hello"|"silent"|"outdated","phoneID":..,"name":..,"token":..}
//   {"cmd":"code","code":"0042"}       the code the computer's panel shows
//   {"cmd":"hello","phoneID":..}       a fresh hello on the open connection
//   {"cmd":"ping"}  {"cmd":"line","bytes":N}  {"cmd":"pairWithoutHello"}  {"cmd":"close"}
// and reports events on stdout, one JSON object per line: {"event":"needsCode"},
// {"event":"paired","token":..}, {"event":"ready"}, {"event":"refused","reason":..},
// {"event":"macOutdated"}, {"event":"state"}, {"event":"pong"}, {"event":"closed"}.
import net from 'node:net';
import crypto from 'node:crypto';
import readline from 'node:readline';

const VERSION = 3;
const MINIMUM = 2;
const TOKEN_LABEL = 'ondrel-remote-token-v01';
const PROOF_PREFIX = 'ondrel.proof.v1.';
const X25519_PKCS8_HEAD = Buffer.from('302e020100300506032b656e04220420', 'hex');
const X25519_SPKI_HEAD = Buffer.from('302a300506032b656e032100', 'hex');

const emit = (event, extra = {}) => process.stdout.write(JSON.stringify({event, ...extra}) + '\n');

const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const strictB64 = (text) => {
  if (typeof text !== 'string' || !/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(text)) return null;
  return Buffer.from(text, 'base64');
};
const contextBytes = (label, c) => Buffer.from([label, c.phoneID, c.macID, c.phoneNonce, c.macNonce].join('|'), 'utf8');
const proofFor = (side, token, c) =>
  b64(crypto.createHmac('sha256', Buffer.from(token, 'utf8')).update(contextBytes(PROOF_PREFIX + side, c)).digest());
const verify = (proof, side, token, c) => {
  const bytes = strictB64(proof);
  if (!bytes || bytes.length !== 32) return false;
  const want = crypto.createHmac('sha256', Buffer.from(token, 'utf8')).update(contextBytes(PROOF_PREFIX + side, c)).digest();
  return crypto.timingSafeEqual(bytes, want);
};
const newKeys = () => {
  const {privateKey, publicKey} = crypto.generateKeyPairSync('x25519');
  return {privateKey, publicRaw: b64(publicKey.export({format: 'der', type: 'spki'}).subarray(-32))};
};
const deriveToken = (keys, peerKey, c) => {
  const raw = strictB64(peerKey);
  if (!raw || raw.length !== 32) return null;
  const peer = crypto.createPublicKey({key: Buffer.concat([X25519_SPKI_HEAD, raw]), format: 'der', type: 'spki'});
  const shared = crypto.diffieHellman({privateKey: keys.privateKey, publicKey: peer});
  const salt = Buffer.from(c.phoneNonce + c.macNonce, 'utf8');
  return b64(Buffer.from(crypto.hkdfSync('sha256', shared, salt, contextBytes(TOKEN_LABEL, c), 32)));
};
void X25519_PKCS8_HEAD;

let socket = null;
let phone = {phoneID: '', name: 'iPhone', token: null};
let nonce = '';
let context = null;
let keys = null;
let trusted = false;
let pending = Buffer.alloc(0);
let closed = false;

const send = (message) => { if (socket && !socket.destroyed) socket.write(JSON.stringify(message) + '\n'); };

const sayHello = (phoneID) => {
  nonce = b64(crypto.randomBytes(32));
  context = null;
  keys = null;
  trusted = false;
  send({hello: {phoneID, phoneName: phone.name, nonce, version: VERSION}});
};

const onWelcome = (w) => {
  if (w.paired === true) {
    if (trusted) emit('ready');
    return;
  }
  if (typeof w.challenge !== 'string' || typeof w.version !== 'number' || w.version < MINIMUM) {
    emit('macOutdated');
    return;
  }
  context = {phoneID: phone.phoneID, macID: String(w.macID ?? ''), phoneNonce: nonce, macNonce: w.challenge};
  if (typeof w.proof !== 'string') {
    emit('needsCode');
    return;
  }
  if (phone.token && verify(w.proof, 'mac', phone.token, context)) {
    trusted = true;
    send({prove: {proof: proofFor('phone', phone.token, context)}});
  } else {
    send({prove: {proof: ''}});
  }
};

const onLine = (line) => {
  let message;
  try { message = JSON.parse(line); } catch { return; }
  if (!message || typeof message !== 'object' || Array.isArray(message)) return;
  const [kind] = Object.keys(message);
  const body = message[kind] ?? {};
  switch (kind) {
    case 'welcome': return onWelcome(body);
    case 'paired': {
      const token = keys && context ? deriveToken(keys, body.key, context) : null;
      keys = null;
      if (!token) return emit('failed');
      phone.token = token;
      trusted = true;
      return emit('paired', {token});
    }
    case 'pairRefused': return emit('refused', {reason: String(body.reason ?? '')});
    case 'pong': return emit('pong', {id: body.id, macTime: body.macTime});
    case 'state': return emit('state');
    default: return undefined;
  }
};

const connect = (cmd) => {
  phone = {phoneID: cmd.phoneID, name: cmd.name ?? 'iPhone', token: cmd.token ?? null};
  socket = net.connect({host: '127.0.0.1', port: cmd.port});
  socket.setNoDelay(true);
  socket.on('connect', () => {
    if (cmd.opening === 'hello') sayHello(phone.phoneID);
    if (cmd.opening === 'outdated') send({hello: {phoneID: phone.phoneID, phoneName: phone.name, nonce: b64(crypto.randomBytes(32)), version: 1}});
  });
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    let at;
    while ((at = pending.indexOf(0x0a)) >= 0) {
      const line = pending.subarray(0, at).toString('utf8');
      pending = pending.subarray(at + 1);
      if (line.length > 0) onLine(line);
    }
  });
  const end = () => { if (!closed) { closed = true; emit('closed'); } };
  socket.on('close', end);
  socket.on('error', end);
};

const commands = {
  connect,
  code: (cmd) => {
    keys = newKeys();
    send({pair: {code: String(cmd.code), key: keys.publicRaw}});
  },
  hello: (cmd) => sayHello(cmd.phoneID),
  ping: () => send({ping: {id: 1, phoneSent: Number(process.hrtime.bigint()) / 1e9}}),
  line: (cmd) => { if (socket) socket.write('x'.repeat(cmd.bytes) + '\n'); },
  pairWithoutHello: () => send({pair: {code: '0000', key: newKeys().publicRaw}}),
  close: () => { if (socket) socket.destroy(); },
};

readline.createInterface({input: process.stdin}).on('line', (text) => {
  let cmd;
  try { cmd = JSON.parse(text); } catch { return; }
  const run = commands[cmd.cmd];
  if (run) run(cmd);
});
process.stdin.on('end', () => { if (socket) socket.destroy(); process.exit(0); });
