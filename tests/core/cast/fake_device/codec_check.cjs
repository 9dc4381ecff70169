'use strict';
// Decodes and encodes Cast records with castv2's own protobuf definitions, so the system's
// codec can be checked against an implementation that is not ours.
// Usage: node codec_check.cjs '{"decode":[hex...],"encode":[{source,destination,namespace,payload}...]}'
// Prints one JSON line: {"decoded":[{...}|{"error":text}...],"encoded":[hex...]}.
const path = require('path');
const peerRequire = require('module').createRequire(
  path.join(__dirname, '../../../peers/node/package.json'));
const { CastMessage } = peerRequire('castv2/lib/proto');

const job = JSON.parse(process.argv[2] || '{}');

function run() {
  const decoded = (job.decode || []).map((hex) => {
    try {
      const m = CastMessage.parse(Buffer.from(hex, 'hex'));
      return {
        protocolVersion: m.protocolVersion, source: m.sourceId, destination: m.destinationId,
        namespace: m.namespace, payloadType: m.payloadType, payload: m.payloadUtf8,
      };
    } catch (error) {
      return { error: String(error.message || error) };
    }
  });
  const encoded = (job.encode || []).map((m) => Buffer.from(CastMessage.serialize({
    protocolVersion: 0, sourceId: m.source, destinationId: m.destination, namespace: m.namespace,
    payloadType: 0, payloadUtf8: m.payload,
  })).toString('hex'));
  process.stdout.write(JSON.stringify({ decoded, encoded }) + '\n');
}

// castv2 loads its .proto asynchronously.
function whenLoaded() {
  try {
    CastMessage.serialize({ protocolVersion: 0, sourceId: 'a', destinationId: 'b', namespace: 'n', payloadType: 0, payloadUtf8: '' });
    run();
  } catch (error) {
    if (String(error.message).includes('not loaded')) setTimeout(whenLoaded, 5);
    else throw error;
  }
}
whenLoaded();
