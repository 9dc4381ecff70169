'use strict';
// A plain TLS server that plays raw bytes at the Cast channel, for tests of the channel's
// leniency and of what ends it: castv2 itself throws on malformed frames, so these bytes go
// over a bare Node tls socket.
//
// Usage: node raw_tls_peer.cjs '<config JSON>' with key, cert and
//   chunks: [{hex, delay}]  bytes to write, each after `delay` seconds (after the previous one)
//   end: true               close the connection after the last chunk
// Prints JSON lines: {"event":"listening","port":N}, {"event":"rx","hex":...} for what the
// client sent, {"event":"sent","index":i} once chunk i was written, {"event":"closed"}
// when the client went away.
const fs = require('fs');
const tls = require('tls');

const config = Object.assign({ chunks: [], end: false }, JSON.parse(process.argv[2] || '{}'));
const out = (object) => process.stdout.write(JSON.stringify(object) + '\n');

const server = tls.createServer({ key: fs.readFileSync(config.key), cert: fs.readFileSync(config.cert) }, (socket) => {
  out({ event: 'connected' });
  socket.on('data', (data) => out({ event: 'rx', hex: data.toString('hex') }));
  socket.on('close', () => out({ event: 'closed' }));
  socket.on('error', () => {});
  let index = 0;
  const next = () => {
    if (index >= config.chunks.length) {
      if (config.end) socket.end();
      return;
    }
    const position = index++;
    const chunk = config.chunks[position];
    setTimeout(() => {
      if (!socket.destroyed) socket.write(Buffer.from(chunk.hex, 'hex'), () => out({ event: 'sent', index: position }));
      next();
    }, (chunk.delay || 0) * 1000);
  };
  next();
});
server.listen(0, '127.0.0.1', () => out({ event: 'listening', port: server.address().port }));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
